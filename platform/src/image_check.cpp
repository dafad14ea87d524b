#include "platform/image_check.h"

#include <cstring>

namespace platform {
namespace {

// A window of up to 4096 bytes of the file, moved where a read needs it.
// Every range is checked against the file's size before it is read, so
// nothing past the end is ever asked for, whatever the headers say.
class Window {
 public:
  explicit Window(const ImageSource& source) : source_(source) {}

  // The `length` bytes at `offset` (length at most the window's size), or
  // null when they reach past the end of the file or cannot be read. The
  // bytes stay valid until the next call.
  const unsigned char* at(std::uint64_t offset, std::size_t length) {
    if (length > sizeof bytes_ || offset > source_.size || length > source_.size - offset) {
      return nullptr;
    }
    if (offset >= start_ && offset - start_ <= filled_ && length <= filled_ - (offset - start_)) {
      return bytes_ + (offset - start_);
    }
    const std::uint64_t rest = source_.size - offset;
    const std::size_t wanted = rest < sizeof bytes_ ? static_cast<std::size_t>(rest) : sizeof bytes_;
    filled_ = 0;
    if (!source_.read(source_.context, offset, bytes_, wanted)) return nullptr;
    start_ = offset;
    filled_ = wanted;
    return bytes_;
  }

  std::uint64_t size() const { return source_.size; }

  // The range [offset, offset + length) lies within the file (no overflow).
  bool holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= source_.size && length <= source_.size - offset;
  }

 private:
  const ImageSource& source_;
  unsigned char bytes_[4096];
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

// Unsigned fields of `width` bytes in either byte order.
std::uint64_t field(const unsigned char* p, int width, bool bigEndian) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    value = (value << 8) | p[bigEndian ? i : width - 1 - i];
  }
  return value;
}

// ELF: the header and the program header table must lie within the file,
// and so must the file range of every loadable segment.
// `elfClass` and `encoding` are bytes 4 and 5 of the identification.
ImageFit checkElf(Window& file, unsigned char elfClass, unsigned char encoding) {
  constexpr unsigned char kClass32 = 1, kClass64 = 2, kLittle = 1, kBig = 2;
  constexpr std::uint64_t kLoadable = 1;
  const bool wide = elfClass == kClass64;
  if ((elfClass != kClass32 && !wide) || (encoding != kLittle && encoding != kBig)) {
    return ImageFit::NotAnImage;
  }
  const bool big = encoding == kBig;
  const std::size_t headerSize = wide ? 64 : 52;
  const std::size_t entrySize = wide ? 56 : 32;
  const unsigned char* header = file.at(0, headerSize);
  if (header == nullptr) return ImageFit::CutShort;
  const std::uint64_t tableOffset = wide ? field(header + 32, 8, big) : field(header + 28, 4, big);
  const std::uint64_t stride = field(header + (wide ? 54 : 42), 2, big);
  const std::uint64_t count = field(header + (wide ? 56 : 44), 2, big);
  if (count == 0) return ImageFit::Fits;  // nothing to map
  if (stride < entrySize) return ImageFit::NotAnImage;
  if (!file.holds(tableOffset, count * stride)) return ImageFit::CutShort;
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* entry = file.at(tableOffset + i * stride, entrySize);
    if (entry == nullptr) return ImageFit::CutShort;
    if (field(entry, 4, big) != kLoadable) continue;
    const std::uint64_t offset = wide ? field(entry + 8, 8, big) : field(entry + 4, 4, big);
    const std::uint64_t length = wide ? field(entry + 32, 8, big) : field(entry + 16, 4, big);
    if (!file.holds(offset, length)) return ImageFit::CutShort;
  }
  return ImageFit::Fits;
}

// PE: the DOS header, the signature, the file and optional headers, the
// section table and the size of the headers the loader maps must lie within
// the file, and so must every section's raw data.
ImageFit checkPe(Window& file) {
  constexpr std::size_t kDosHeader = 64, kNewHeaderField = 0x3c;
  constexpr std::size_t kSignatureAndFileHeader = 24, kOptionalHeaderFields = 64;
  constexpr std::size_t kSectionEntry = 40;
  constexpr std::uint64_t kMagic32 = 0x10b, kMagic64 = 0x20b;
  const unsigned char* dos = file.at(0, kDosHeader);
  if (dos == nullptr) return ImageFit::CutShort;
  const std::uint64_t ntOffset = field(dos + kNewHeaderField, 4, false);
  const unsigned char* nt = file.at(ntOffset, kSignatureAndFileHeader);
  if (nt == nullptr) return ImageFit::CutShort;
  if (std::memcmp(nt, "PE\0\0", 4) != 0) return ImageFit::NotAnImage;
  const std::uint64_t sections = field(nt + 6, 2, false);
  const std::uint64_t optionalSize = field(nt + 20, 2, false);
  const std::uint64_t optionalOffset = ntOffset + kSignatureAndFileHeader;
  if (optionalSize < kOptionalHeaderFields) return ImageFit::NotAnImage;
  const unsigned char* optional = file.at(optionalOffset, kOptionalHeaderFields);
  if (optional == nullptr) return ImageFit::CutShort;
  const std::uint64_t magic = field(optional, 2, false);
  if (magic != kMagic32 && magic != kMagic64) return ImageFit::NotAnImage;
  const std::uint64_t headersSize = field(optional + 60, 4, false);
  const std::uint64_t tableOffset = optionalOffset + optionalSize;
  if (!file.holds(tableOffset, sections * kSectionEntry) || headersSize > file.size()) {
    return ImageFit::CutShort;
  }
  for (std::uint64_t i = 0; i < sections; ++i) {
    const unsigned char* entry = file.at(tableOffset + i * kSectionEntry, kSectionEntry);
    if (entry == nullptr) return ImageFit::CutShort;
    const std::uint64_t rawSize = field(entry + 16, 4, false);
    const std::uint64_t rawOffset = field(entry + 20, 4, false);
    if (rawSize != 0 && !file.holds(rawOffset, rawSize)) return ImageFit::CutShort;
  }
  return ImageFit::Fits;
}

struct Bytes {
  const unsigned char* data;
  std::size_t size;
};

bool readBytes(const void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  if (offset > bytes.size || length > bytes.size - offset) return false;
  std::memcpy(buffer, bytes.data + offset, length);
  return true;
}

}  // namespace

ImageFit checkImage(const ImageSource& source) {
  Window file(source);
  constexpr std::size_t kIdent = 16;
  if (const unsigned char* ident = file.at(0, kIdent)) {
    if (std::memcmp(ident, "\x7f" "ELF", 4) == 0) return checkElf(file, ident[4], ident[5]);
  } else if (const unsigned char* magic = file.at(0, 4)) {
    if (std::memcmp(magic, "\x7f" "ELF", 4) == 0) return ImageFit::CutShort;
  }
  const unsigned char* magic = file.at(0, 2);
  if (magic != nullptr && magic[0] == 'M' && magic[1] == 'Z') return checkPe(file);
  return ImageFit::NotAnImage;
}

ImageFit checkImageBytes(const void* bytes, std::size_t size) {
  const Bytes context{static_cast<const unsigned char*>(bytes), size};
  return checkImage(ImageSource{size, readBytes, &context});
}

const char* LibraryFile::refusal() const {
  switch (status_) {
    case Status::NotRegular:
      return "not a regular file";
    case Status::CutShort:
      return "file cut short: it ends before a part its headers map";
    case Status::Unopened:
    case Status::Checked:
      break;
  }
  return "";
}

}  // namespace platform
