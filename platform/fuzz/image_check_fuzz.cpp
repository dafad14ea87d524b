// The library-file check on arbitrary bytes: it must never ask for a byte
// past the end of the file, whatever the headers say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/image_check.h"

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
};

bool strictRead(const void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  if (offset > bytes.size || length > bytes.size - offset || length > 4096) std::abort();
  std::memcpy(buffer, bytes.data + offset, length);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes{data, size};
  platform::checkImage(platform::ImageSource{size, strictRead, &bytes});
  return 0;
}
