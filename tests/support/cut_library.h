// Library files cut short, for the tests of what loads them: where the part
// of a library file that the system's loader maps ends, read with the
// system's own structures, and copies of a file's first bytes.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <elf.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<char> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The end of the last part of this build's library file `path` that the
// loader maps: on Linux the end of the furthest loadable segment's file
// range, on Windows the end of the furthest section's raw data.
inline std::uint64_t mappedEnd(const std::string& path) {
  const std::vector<char> bytes = readWholeFile(path);
  std::uint64_t end = 0;
#ifdef _WIN32
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS32 nt;
  if (bytes.size() < sizeof dos) throw std::runtime_error("no DOS header in " + path);
  std::memcpy(&dos, bytes.data(), sizeof dos);
  const std::size_t ntAt = static_cast<std::size_t>(dos.e_lfanew);
  if (bytes.size() < ntAt + sizeof nt) throw std::runtime_error("no PE header in " + path);
  std::memcpy(&nt, bytes.data() + ntAt, sizeof nt);
  const std::size_t tableAt =
      ntAt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section;
    if (bytes.size() < tableAt + (i + 1) * sizeof section) throw std::runtime_error("sections of " + path);
    std::memcpy(&section, bytes.data() + tableAt + i * sizeof section, sizeof section);
    end = std::max<std::uint64_t>(end, std::uint64_t{section.PointerToRawData} + section.SizeOfRawData);
  }
#else
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) throw std::runtime_error("no ELF header in " + path);
  std::memcpy(&header, bytes.data(), sizeof header);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + std::size_t{i} * header.e_phentsize;
    if (bytes.size() < at + sizeof segment) throw std::runtime_error("segments of " + path);
    std::memcpy(&segment, bytes.data() + at, sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<std::uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
#endif
  if (end == 0 || end > bytes.size()) throw std::runtime_error("no mapped part in " + path);
  return end;
}

// Writes the first `size` bytes of the file `from` to `to`.
inline void writeCut(const std::string& from, const std::string& to, std::uint64_t size) {
  const std::vector<char> bytes = readWholeFile(from);
  if (size > bytes.size()) throw std::runtime_error("cut past the end of " + from);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(size));
  if (!out.flush()) throw std::runtime_error("cannot write " + to);
}

// Where a library file is cut, from the end of its mapped part.
struct LibraryCut {
  const char* name;
  std::uint64_t (*size)(std::uint64_t mappedEnd);
  bool loads;  // the mapped part is whole: the file loads as it did
};

inline void PrintTo(const LibraryCut& cut, std::ostream* out) { *out << cut.name; }

// Inside the headers' page, in the middle of the mapped part, and one byte
// short of its end (inside the last mapped page, or the last section's raw
// data); and right after the mapped part, which the loader never reads.
inline const LibraryCut kLibraryCuts[] = {
    {"InsideTheFirstPage", [](std::uint64_t) -> std::uint64_t { return 600; }, false},
    {"InTheMiddle", [](std::uint64_t end) { return end / 2; }, false},
    {"InsideTheLastMappedPage", [](std::uint64_t end) { return end - 1; }, false},
    {"AfterTheMappedPart", [](std::uint64_t end) { return end; }, true},
};

}  // namespace testsupport
