// A library's release on Windows. The library's entry point is this one
// (platform_module_release links it in place of the C runtime's, which it
// calls for everything else): when the host releases the library
// (FreeLibrary, or a load that failed; the reserved word is null then, and
// not null while the process ends), it asks the library whether it must
// stay, and either keeps it loaded as it is or runs the library's release
// before the C runtime's end of the library (static destructors, the
// runtime's release) that follows.
//
// By then the loader has decided to unload the library and has lowered the
// counts of the libraries it imports. Kept, the library pins itself and
// every library it imports, at any depth (their counts may have dropped to
// nothing with its own), so none of them is told or unmapped, and returns
// without the C runtime's end: its static objects, its runtime and
// everything it made stay as they were for the rest of the process.
#include <windows.h>

#include <platform/module_release.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the linker's: this module's own header
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE, DWORD, LPVOID);

namespace platform {
namespace {

ModuleRelease moduleRelease{};

// The modules pinned so far (each once); the loader lock is held, so this
// takes no memory.
constexpr int kMostModules = 256;
HMODULE pinned[kMostModules];
int pinnedCount = 0;

bool seen(HMODULE module) {
  for (int i = 0; i < pinnedCount; ++i)
    if (pinned[i] == module) return true;
  return false;
}

void pinWithImports(HMODULE module) {
  if (module == nullptr || seen(module) || pinnedCount == kMostModules) return;
  // A reference (a count the loader checks before it tells or unmaps a
  // library), and the pin.
  HMODULE same = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(module),
                     &same);
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(module), &same);
  pinned[pinnedCount++] = module;
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0 || imports.Size == 0) return;
  for (const auto* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    HMODULE imported = nullptr;
    // Only what is loaded: the name of a library that is not (an API set
    // the system resolved elsewhere) finds nothing.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(base + entry->Name), &imported))
      pinWithImports(imported);
  }
}

}  // namespace

void onModuleRelease(const ModuleRelease& release) { moduleRelease = release; }

}  // namespace platform

extern "C" BOOL WINAPI platformModuleEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  using platform::moduleRelease;
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    if (moduleRelease.keep != nullptr && moduleRelease.keep()) {
      platform::pinWithImports(reinterpret_cast<HMODULE>(&__ImageBase));
      return TRUE;
    }
    if (moduleRelease.release != nullptr) moduleRelease.release();
  }
  return DllMainCRTStartup(instance, reason, reserved);
}
