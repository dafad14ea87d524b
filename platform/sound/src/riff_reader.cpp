// The parts of the RIFF reader that both halves share.
#include <cstring>

#include "platform/file.h"
#include "platform/riff_reader.h"

namespace platform::sound {

bool RiffChunk::isForm() const {
  return std::memcmp(id, "RIFF", 4) == 0 || std::memcmp(id, "LIST", 4) == 0;
}

RiffReader::~RiffReader() { close(); }

bool RiffReader::open(const char* path) {
  close();
  if (path == nullptr) return false;
  file_ = openRegularFile(path, "rb");
  if (file_ == nullptr) return false;
  if (!attach()) {
    close();
    return false;
  }
  return true;
}

}  // namespace platform::sound
