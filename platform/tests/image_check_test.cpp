// The library-file check over small images made here: what each header
// field the check trusts does when it points past the end of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/image_check.h"

namespace {

using platform::ImageFit;

// An image in memory with fields written in its byte order.
struct Image {
  // The image's contents; set grows it as needed, and cut shortens it.
  std::vector<unsigned char> bytes;
  // When true, set writes each field most significant byte first.
  bool big = false;

  // Writes the low `width` bytes of `value` at `at`, growing the buffer first if the field ends
  // past it; higher bytes of `value` are dropped. Byte i of the value (least significant first)
  // goes to `at + i`, or to `at + width - 1 - i` when big. For example, set(0, 2, 0x1234) stores
  // 34 12, or 12 34 when big.
  void set(std::size_t at, int width, std::uint64_t value) {
    if (bytes.size() < at + width) bytes.resize(at + width);
    for (int i = 0; i < width; ++i) {
      bytes[at + (big ? width - 1 - i : i)] = static_cast<unsigned char>(value >> (8 * i));
    }
  }
  // Shortens the image so that fields point past its end; a larger size pads with zeros.
  void cut(std::size_t size) { bytes.resize(size); }
};

// ELF: three program headers: loadable [0, 0x200), a note at 0x100 and
// loadable [0x200, 0x300); the file is 0x300 bytes.
constexpr std::size_t kElfSegments = 3;
// The table starts right after the ELF header (52 bytes for 32-bit, 64 for 64-bit), and entries
// are 32 or 56 bytes. For example, the wide entry of segment 2 is at 64 + 2 * 56 = 176.
std::size_t elfEntry(bool wide, int segment) { return (wide ? 64 : 52) + segment * (wide ? 56 : 32); }

// Writes the type (4 bytes at the entry's start), the file offset and the file size. In the 64-bit
// layout the flags sit between type and offset, which puts the offset at +8 and the size at +32,
// where the 32-bit layout has them at +4 and +16.
void setElfSegment(Image& image, bool wide, int segment, std::uint64_t type, std::uint64_t offset,
                   std::uint64_t size) {
  const std::size_t at = elfEntry(wide, segment);
  image.set(at, 4, type);
  image.set(at + (wide ? 8 : 4), wide ? 8 : 4, offset);
  image.set(at + (wide ? 32 : 16), wide ? 8 : 4, size);
}

Image elf(bool wide, bool big) {
  Image image;
  image.big = big;
  // The whole 0x300 bytes exist before any set, so set never resizes here, and segment 2 ends
  // exactly at the end of the file.
  image.bytes.assign(0x300, 0);
  std::memcpy(image.bytes.data(), "\x7f" "ELF", 4);
  // Class byte: 2 marks 64-bit and 1 marks 32-bit; the next byte is 2 for big-endian and 1 for
  // little-endian.
  image.bytes[4] = wide ? 2 : 1;
  image.bytes[5] = big ? 2 : 1;
  image.set(wide ? 32 : 28, wide ? 8 : 4, wide ? 64 : 52);  // table offset
  image.set(wide ? 54 : 42, 2, wide ? 56 : 32);              // entry size
  image.set(wide ? 56 : 44, 2, kElfSegments);
  setElfSegment(image, wide, 0, 1, 0, 0x200);
  setElfSegment(image, wide, 1, 4, 0x100, 0x20);
  setElfSegment(image, wide, 2, 1, 0x200, 0x100);
  return image;
}

// PE: the headers (0x200 bytes) and two sections with raw data at
// [0x200, 0x400) and [0x400, 0x600); the file is 0x600 bytes.
constexpr std::size_t kNt = 0x40, kOptional = kNt + 24;
// The section table follows the optional header, which is 0xe0 bytes for PE32 and 0xf0 for PE32+;
// each section header is 40 bytes. For example, 32-bit section 1 is at 0x58 + 0xe0 + 0x28 = 0x160.
std::size_t peSection(bool wide, int section) { return kOptional + (wide ? 0xf0 : 0xe0) + section * 40; }

Image pe(bool wide) {
  Image image;
  image.bytes.assign(0x600, 0);
  image.bytes[0] = 'M';
  image.bytes[1] = 'Z';
  // The offset of the NT headers, kept at 0x3c.
  image.set(0x3c, 4, kNt);
  std::memcpy(image.bytes.data() + kNt, "PE\0\0", 4);
  image.set(kNt + 6, 2, 2);                           // sections
  image.set(kNt + 20, 2, wide ? 0xf0 : 0xe0);         // optional header size
  image.set(kOptional, 2, wide ? 0x20b : 0x10b);      // magic
  image.set(kOptional + 60, 4, 0x200);                // size of the headers
  // Section 0 holds [0x200, 0x400) and section 1 holds [0x400, 0x600). The last one ends at the
  // end of the file, so cutting one byte leaves it short.
  for (int s = 0; s < 2; ++s) {
    image.set(peSection(wide, s) + 16, 4, 0x200);          // raw size
    image.set(peSection(wide, s) + 20, 4, 0x200 + s * 0x200);  // raw offset
  }
  return image;
}

// Checks through a reader that fails the test when the check asks for bytes
// past the end of the image.
ImageFit check(const Image& image) {
  // The reader lambda captures nothing, so it reaches the image only through this context pointer.
  struct Context {
    const Image* image;
  } context{&image};
  // The reader refuses a read that starts past the end, runs past it, or is longer than 4096
  // bytes. Because offset is checked first, `size - offset` cannot wrap. Each case, CutShort
  // included, must therefore reach its verdict from the size alone. For example, size 0x2ff,
  // offset 0x200 and length 0x100 fail, because 0x100 > 0xff.
  auto read = [](const void* c, std::uint64_t offset, void* buffer, std::size_t length) {
    const Image& bytes = *static_cast<const Context*>(c)->image;
    if (offset > bytes.bytes.size() || length > bytes.bytes.size() - offset || length > 4096) {
      ADD_FAILURE() << "read of " << length << " bytes at " << offset << " in " << bytes.bytes.size();
      return false;
    }
    std::memcpy(buffer, bytes.bytes.data() + offset, length);
    return true;
  };
  const ImageFit fit = platform::checkImage({image.bytes.size(), read, &context});
  EXPECT_EQ(fit, platform::checkImageBytes(image.bytes.data(), image.bytes.size()));
  return fit;
}

// `make` builds a fresh image for each run, so no case sees another's edits.
struct Case {
  const char* name;
  std::function<Image()> make;
  ImageFit expected;
};

// gtest prints the parameter by its name rather than by its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    // ELF, both classes and byte orders.
    {"Elf64Whole", [] { return elf(true, false); }, ImageFit::Fits},
    {"Elf32BigEndianWhole", [] { return elf(false, true); }, ImageFit::Fits},
    {"Elf64LastSegmentOneByteShort", [] { Image i = elf(true, false); i.cut(0x2ff); return i; },
     ImageFit::CutShort},
    {"Elf32BigEndianLastSegmentOneByteShort",
     [] { Image i = elf(false, true); i.cut(0x2ff); return i; }, ImageFit::CutShort},
    {"Elf64CutInsideTheHeader", [] { Image i = elf(true, false); i.cut(40); return i; },
     ImageFit::CutShort},
    {"ElfCutInsideTheIdentification", [] { Image i = elf(true, false); i.cut(6); return i; },
     ImageFit::CutShort},
    {"Elf64SegmentRangeWrapsAround",
     [] { Image i = elf(true, false); setElfSegment(i, true, 2, 1, ~std::uint64_t{0} - 0xff, 0x200); return i; },
     ImageFit::CutShort},
    {"Elf32SegmentRangePastFourGigabytes",
     [] { Image i = elf(false, false); setElfSegment(i, false, 2, 1, 0xffffff00, 0x200); return i; },
     ImageFit::CutShort},
    {"Elf64TableOffsetPastTheEnd", [] { Image i = elf(true, false); i.set(32, 8, 0x2f0); return i; },
     ImageFit::CutShort},
    {"Elf64TableOffsetWrapsAround",
     [] { Image i = elf(true, false); i.set(32, 8, ~std::uint64_t{0} - 0x20); return i; }, ImageFit::CutShort},
    {"Elf64TableCountPastTheEnd", [] { Image i = elf(true, false); i.set(56, 2, 0xffff); return i; },
     ImageFit::CutShort},
    {"Elf64WideTableEntriesLastOneByteShort",  // the entries at 64 and 176 are loadable
     [] {
       Image i = elf(true, false);
       // With entries of 112 bytes and a count of 2, the table reads the entries at 64 and 176.
       // These are segments 0 and 2, and the note between them is skipped. After the cut, segment
       // 2 is one byte short.
       i.set(54, 2, 112);
       i.set(56, 2, 2);
       i.cut(0x2ff);
       return i;
     },
     ImageFit::CutShort},
    {"Elf64NoteSegmentPastTheEndIsNotMapped",
     [] { Image i = elf(true, false); setElfSegment(i, true, 1, 4, 0x10000, 0x20); return i; }, ImageFit::Fits},
    {"Elf64TableEntriesTooShort", [] { Image i = elf(true, false); i.set(54, 2, 8); return i; },
     ImageFit::NotAnImage},
    {"ElfUnknownClass", [] { Image i = elf(true, false); i.bytes[4] = 3; return i; }, ImageFit::NotAnImage},
    // PE, 32 and 64 bits.
    {"Pe32Whole", [] { return pe(false); }, ImageFit::Fits},
    {"Pe64Whole", [] { return pe(true); }, ImageFit::Fits},
    {"Pe32LastSectionOneByteShort", [] { Image i = pe(false); i.cut(0x5ff); return i; }, ImageFit::CutShort},
    {"Pe64LastSectionOneByteShort", [] { Image i = pe(true); i.cut(0x5ff); return i; }, ImageFit::CutShort},
    {"Pe32RawDataPastFourGigabytes",
     [] { Image i = pe(false); i.set(peSection(false, 1) + 20, 4, 0xffffff00); return i; }, ImageFit::CutShort},
    {"Pe32SectionWithoutRawDataMayPointAnywhere",
     [] {
       Image i = pe(false);
       // A raw size of zero with an offset far past the end, in a file cut to the end of section
       // 0: Fits means an empty section's offset is not checked.
       i.set(peSection(false, 1) + 16, 4, 0);
       i.set(peSection(false, 1) + 20, 4, 0xffffff00);
       i.cut(0x400);
       return i;
     },
     ImageFit::Fits},
    {"Pe32CutInsideTheDosHeader", [] { Image i = pe(false); i.cut(40); return i; }, ImageFit::CutShort},
    {"Pe32NewHeaderPastTheEnd", [] { Image i = pe(false); i.set(0x3c, 4, 0xfffffff0); return i; },
     ImageFit::CutShort},
    {"Pe32CutInsideTheOptionalHeader", [] { Image i = pe(false); i.cut(kOptional + 30); return i; },
     ImageFit::CutShort},
    {"Pe32SectionTablePastTheEnd", [] { Image i = pe(false); i.set(kNt + 6, 2, 0xffff); return i; },
     ImageFit::CutShort},
    {"Pe32HeadersLargerThanTheFile", [] { Image i = pe(false); i.set(kOptional + 60, 4, 0x601); return i; },
     ImageFit::CutShort},
    {"MzWithoutPeSignature", [] { Image i = pe(false); i.bytes[kNt] = 'X'; return i; }, ImageFit::NotAnImage},
    // Neither.
    {"Text", [] { Image i; i.bytes.assign({'t', 'e', 'x', 't', '\n'}); return i; }, ImageFit::NotAnImage},
    {"Empty", [] { return Image{}; }, ImageFit::NotAnImage},
};

// Runs each element of kCases as its own test.
class ImageCheck : public ::testing::TestWithParam<Case> {};

// Besides this comparison, check adds failures for any read past the end and for a disagreement
// with checkImageBytes.
TEST_P(ImageCheck, TrustsNoFieldPastTheEndOfTheFile) { EXPECT_EQ(check(GetParam().make()), GetParam().expected); }

// Test names come from the case names, so these must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Images, ImageCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
