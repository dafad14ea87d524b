#include "platform/dynlib.h"
#include "platform/image_check.h"
#include "thread_state.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

namespace platform {
namespace {
// A thread-local object with a destructor would keep this library (and the
// deliverable it is linked into) loaded until the thread ends: the C++
// runtime holds a library while it owes a thread-exit destructor.
thread_local char lastError[256];

void setLastError(const char* text) {
  std::snprintf(lastError, sizeof lastError, "%s", text);
}

LibraryHandle open(const std::string& path) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* text = dlerror();
    setLastError(text != nullptr ? text : "cannot load library");
  } else {
    lastError[0] = '\0';
  }
  return lib;
}

// The loader's record of the library holding `address` (with glibc, the
// handle dlopen gives for it), or null.
link_map* mapOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (address == nullptr ||
      dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return nullptr;
  return map;
}

// The texts a library's dynamic section names by tag (DT_NEEDED, DT_SONAME).
// The loader has made the string table's address absolute where the section
// is writable; where it is not, the address is still relative to the base.
std::vector<const char*> dynamicTexts(const link_map* map, ElfW(Sxword) tag) {
  std::vector<const char*> texts;
  if (map->l_ld == nullptr) return texts;
  const char* strings = nullptr;
  std::vector<ElfW(Xword)> offsets;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB) {
      const ElfW(Addr) at = d->d_un.d_ptr;
      strings = reinterpret_cast<const char*>(at < map->l_addr ? map->l_addr + at : at);
    } else if (d->d_tag == tag) {
      offsets.push_back(d->d_un.d_val);
    }
  }
  if (strings != nullptr)
    for (ElfW(Xword) offset : offsets) texts.push_back(strings + offset);
  return texts;
}

}  // namespace

void detail::claimLoadErrorText() { static_cast<void>(*static_cast<volatile char*>(lastError)); }

LibraryHandle loadLibrary(const char* path) {
  if (path == nullptr || *path == '\0') {
    setLastError("empty library path");
    return nullptr;
  }
  // dlopen searches the library path for names without '/'; the host expects
  // such a name to mean a file in the current directory.
  std::string file(path);
  if (file.find('/') == std::string::npos) file = "./" + file;
  // The loader would open a named pipe and wait for its writer, or hand a
  // device to the system: only a regular file is a library. It would also
  // map the parts of a file cut short that lie past its end, and the
  // process dies on the first touch of them: such a file is refused too. The
  // file stays open while the loader opens it again.
  const LibraryFile checked(file.c_str());
  if (checked.status() == LibraryFile::Status::NotRegular ||
      checked.status() == LibraryFile::Status::CutShort) {
    setLastError(checked.refusal());
    return nullptr;
  }
  return open(checked.loadPath());
}

LibraryHandle loadSystemLibrary(const char* name) {
  if (name == nullptr || *name == '\0') {
    setLastError("empty library name");
    return nullptr;
  }
  return open(name);
}

void* findSymbol(LibraryHandle lib, const char* name) {
  if (lib == nullptr || name == nullptr) return nullptr;
  return dlsym(lib, name);
}

void freeLibrary(LibraryHandle lib) {
  if (lib != nullptr) dlclose(lib);
}

std::string lastLoadError() { return lastError; }

std::vector<LibraryHandle> librariesLinking(const void* linked, const void* self) {
  std::vector<LibraryHandle> found;
  link_map* target = mapOf(linked);
  if (target == nullptr) return found;
  const link_map* own = mapOf(self);
  // Libraries name what they need by its soname.
  const std::vector<const char*> sonames = dynamicTexts(target, DT_SONAME);
  std::string name = sonames.empty() ? target->l_name : sonames.front();
  if (name.find('/') != std::string::npos) name.erase(0, name.rfind('/') + 1);
  link_map* map = target;
  while (map->l_prev != nullptr) map = map->l_prev;
  for (; map != nullptr; map = map->l_next) {
    if (map == target || map == own) continue;
    for (const char* needed : dynamicTexts(map, DT_NEEDED)) {
      if (name == needed) {
        found.push_back(map);
        break;
      }
    }
  }
  return found;
}

void pinLibraryOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return;
  // A reference that is never dropped, on a library marked never to unload.
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

LibraryHandle holdLibraryOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    return nullptr;
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace platform
