// What both halves share for the files a save or a removal makes beside
// another: their names, and the test hook between steps.
#pragma once

#include <string>
#include <string_view>

#include "platform/file.h"

namespace platform::detail {

// A name of the platform's own for a file beside the file named `name` (the
// last component of its path): another name at each call, never `name`
// itself (compared without case), and never longer than `name`, so that the
// new file's path fits within every limit that the file's own path fits
// in. Names of one or two characters come from few choices; where a name is
// taken, the caller asks for another.
std::string besideName(std::string_view name);

// Calls the test hook (setFileStepHook), when one is set.
void fileStep(FileStep step, const char* path);

}  // namespace platform::detail
