// Operating-system services of the board link: finding and loading the board
// library, and the local modification time of a file.
#pragma once

#include <ctime>

namespace platform::board {

// Loads the board library `fileName`: first from the folder of the library
// that contains `anchor` (an address inside the caller), then by plain name
// through the system's search rules. Returns null when neither works.
void* loadBoardLibrary(const char* fileName, const void* anchor);

// Address of the export `name` of a library loaded above, or null.
void* boardLibrarySymbol(void* library, const char* name);

// Releases a library loaded above; null is ignored.
void freeBoardLibrary(void* library);

// Modification time of the file at `path` broken down in local time; false
// when the file does not exist or its time cannot be converted.
bool fileLocalModificationTime(const char* path, std::tm* out);

}  // namespace platform::board
