// What both halves share for the files a save or a removal makes beside
// another: their names, the tries of a save, the write in place it falls
// back to, and the test hook between steps.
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

// What one try of a save through a new file beside the target came to.
enum class SaveOutcome {
  Saved,
  Failed,   // the bytes cannot be saved; the file is as it was
  InPlace,  // a new file cannot stand in for the file: it is written in place
  Again,    // the file changed meanwhile: the next try looks at it anew
};

// A save's write of the file at `path` itself (created when missing). The
// old content is not touched before the room for the new is had: the file
// first reserves its blocks for the whole new length and the file-size
// limit is checked (OutputFile::reserve), failing with the file as it was;
// then the part of the bytes beyond the file's old length goes and is
// flushed, and where it does not all reach the disk (a file system that
// reserves nothing ahead), the file is cut back to its old length and left
// as it was. Then the rest goes over the old content, the file is cut to
// the new length and flushed. A file made here goes again when not all of
// the bytes reach it. Whether they all did.
bool writeInPlace(const char* path, const char* data, std::size_t size, FileRefusal refuse);

// A save (saveFile): tries through a new file (`beside`, one try) while the
// file changes under it, at most eight times; where a new file cannot stand
// in for the file, or it keeps changing, `inPlace` writes it in place.
// Whether the bytes were saved.
template <typename Beside, typename InPlace>
bool saveWithTries(Beside&& beside, InPlace&& inPlace) {
  SaveOutcome outcome = SaveOutcome::Again;
  for (int attempt = 0; attempt < 8 && outcome == SaveOutcome::Again; ++attempt) {
    outcome = beside();
  }
  if (outcome == SaveOutcome::Saved) return true;
  if (outcome == SaveOutcome::Failed) return false;
  return inPlace();
}

}  // namespace platform::detail
