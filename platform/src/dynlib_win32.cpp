#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/image_check.h"
#include "thread_state.h"

namespace platform {
namespace {
// A thread-local object with a destructor would keep this library (and the
// deliverable it is linked into) loaded until the thread ends: the C++
// runtime holds a library while it owes a thread-exit destructor.
thread_local char lastError[256];

void setLastError(const char* text) {
  std::snprintf(lastError, sizeof lastError, "%s", text);
}

std::string systemErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text != nullptr ? std::string(text, length)
                                                     : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

LibraryHandle open(const std::string& path) {
  // No "cannot find the module" dialog box inside the host's process.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE lib = LoadLibraryA(path.c_str());
  const DWORD code = GetLastError();
  SetErrorMode(previous);
  if (lib == nullptr) {
    setLastError(systemErrorText(code).c_str());
  } else {
    lastError[0] = '\0';
  }
  return reinterpret_cast<LibraryHandle>(lib);
}

// The module whose image holds `address` (its reference count unchanged), or
// null.
HMODULE moduleOf(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr ||
      !GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module))
    return nullptr;
  return module;
}

const IMAGE_NT_HEADERS* headersOf(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// Whether one of the module's resolved imports lies in [begin, end): the
// loader has written each import's address into the module's import tables.
bool importsFrom(HMODULE module, uintptr_t begin, uintptr_t end) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DATA_DIRECTORY& imports =
      headersOf(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0 || imports.Size == 0) return false;
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->FirstThunk);
         t->u1.Function != 0; ++t) {
      if (t->u1.Function >= begin && t->u1.Function < end) return true;
    }
  }
  return false;
}

}  // namespace

void detail::claimLoadErrorText() { static_cast<void>(*static_cast<volatile char*>(lastError)); }

LibraryHandle loadLibrary(const char* path) {
  if (path == nullptr || *path == '\0') {
    setLastError("empty library path");
    return nullptr;
  }
  // LoadLibrary searches the system's path for names without a separator; the
  // host expects such a name to mean a file in the current directory.
  std::string file(path);
  if (file.find_first_of("/\\") == std::string::npos) file = ".\\" + file;
  // The loader would open a named pipe and wait for its writer, or hand a
  // device to the system: only a regular file is a library. It would also
  // map a file cut short, with what lies past its end as zeros: such a file
  // is refused too. The file stays open, shared for reading only, while the
  // loader maps it by the full path that was checked.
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
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void freeLibrary(LibraryHandle lib) {
  if (lib != nullptr) FreeLibrary(static_cast<HMODULE>(lib));
}

std::string lastLoadError() { return lastError; }

std::vector<LibraryHandle> librariesLinking(const void* linked, const void* self) {
  std::vector<LibraryHandle> found;
  const HMODULE target = moduleOf(linked);
  if (target == nullptr) return found;
  const HMODULE own = moduleOf(self);
  const auto begin = reinterpret_cast<uintptr_t>(target);
  const uintptr_t end = begin + headersOf(target)->OptionalHeader.SizeOfImage;
  // The process's modules (kernel32's own enumeration, no further import).
  std::vector<HMODULE> modules(256);
  for (;;) {
    DWORD bytes = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules.data(),
                               static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &bytes))
      return found;
    if (bytes <= modules.size() * sizeof(HMODULE)) {
      modules.resize(bytes / sizeof(HMODULE));
      break;
    }
    modules.resize(bytes / sizeof(HMODULE));
  }
  for (HMODULE module : modules) {
    if (module == target || module == own) continue;
    if (importsFrom(module, begin, end)) found.push_back(module);
  }
  return found;
}

void pinLibraryOf(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr) return;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     static_cast<LPCSTR>(address), &module);
}

LibraryHandle holdLibraryOf(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCSTR>(address),
                          &module))
    return nullptr;
  return module;
}

}  // namespace platform
