// Loading libraries by path and binding their exports by name.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Opaque handle of a loaded library; null when loading failed.
using LibraryHandle = void*;

// Loads the library at `path`. A path without a directory separator is looked
// up relative to the current directory (not on the system's search path), as
// the host's own loader does for plug-in paths. A path that names a folder,
// a named pipe, a device or a socket, and a library file cut short (see
// image_check.h), are refused before the system's loader sees them. Returns
// null on failure.
LibraryHandle loadLibrary(const char* path);

// Loads a library by plain file name through the system's search rules
// (used for platform libraries that are found next to their user).
LibraryHandle loadSystemLibrary(const char* name);

// Address of the export `name`, or null.
void* findSymbol(LibraryHandle lib, const char* name);

// Releases a library; null is ignored.
void freeLibrary(LibraryHandle lib);

// Text of the last loading failure of this thread ("" when none).
std::string lastLoadError();

// The libraries of the process that link the library holding `linked`
// (Windows: take an import from it; Linux: name it among the libraries they
// need), leaving out that library itself and the one holding `self`. The
// handles are borrowed: good for findSymbol while those libraries stay
// loaded, and never released. Empty when `linked` lies in no library.
std::vector<LibraryHandle> librariesLinking(const void* linked, const void* self);

// Keeps the library that contains `address` loaded until the process ends,
// whoever releases it: for a library whose own threads run its code.
void pinLibraryOf(const void* address);

// A reference of the caller's own on the library that contains `address`:
// it stays loaded, whoever else releases it, until the reference goes back
// through freeLibrary. Null when `address` lies in no library.
LibraryHandle holdLibraryOf(const void* address);

}  // namespace platform
