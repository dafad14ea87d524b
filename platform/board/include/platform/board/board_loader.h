// Operating-system services of the board link: finding and loading the board
// library, binding its functions by ordinal, and the local modification time
// of a file.
#pragma once

#include <ctime>

namespace platform::board {

// Loads the board library called `name` ("dsp32": the file dsp32.dll on
// Windows, libdsp32.so elsewhere): first from the folder of the library that
// contains `anchor` (an address inside the caller), then by plain file name
// through the system's search rules. A path of that name beside the caller
// that names no regular file, or a file cut short (see
// platform/image_check.h), is refused, and the search does not go on (on
// Linux it would find the same path again). Returns null when nothing loads.
void* loadBoardLibrary(const char* name, const void* anchor);

// The function a library loaded above exports under the ordinal number
// `ordinal` (on Windows an export by number; elsewhere the function
// "ordinal_<N>"), or null.
void* boardLibraryOrdinal(void* library, int ordinal);

// The export `name` of a library loaded above, or null.
void* boardLibrarySymbol(void* library, const char* name);

// Releases a library loaded above; null is ignored.
void freeBoardLibrary(void* library);

// Modification time of the file at `path` broken down in local time (by the
// rules in force at that time); false when the file does not exist or its
// time cannot be converted.
bool fileLocalModificationTime(const char* path, std::tm* out);

}  // namespace platform::board
