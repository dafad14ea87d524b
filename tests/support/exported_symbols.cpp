/*
 * Lists the names a library file exports by parsing its bytes, without loading it. On Windows it
 * reads the name table of a 32-bit PE image's export directory. On Linux it reads the defined
 * global and weak symbols of a 64-bit ELF file's dynamic symbol tables. readFile loads the whole
 * file, and each branch reads offsets out of that vector. A missing file or a bad header throws
 * std::runtime_error, and the set result sorts the names and merges duplicates.
 */
#include "exported_symbols.h"

#ifndef _WIN32
#include <elf.h>
#endif

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

#ifdef _WIN32

namespace {

// Little-endian fields of a PE image, bounds-checked.
struct Image {
  // Holds a reference, so an Image must not outlive the vector it reads. Both readers throw rather
  // than read past the end.
  const std::vector<char>& data;
  std::uint32_t u32(std::size_t at) const {
    if (at + 4 > data.size()) throw std::runtime_error("truncated PE file");
    std::uint32_t v;
    std::memcpy(&v, data.data() + at, 4);
    return v;
  }
  std::uint16_t u16(std::size_t at) const {
    if (at + 2 > data.size()) throw std::runtime_error("truncated PE file");
    std::uint16_t v;
    std::memcpy(&v, data.data() + at, 2);
    return v;
  }
};

}  // namespace

std::set<std::string> exportedSymbols(const std::string& path) {
  const std::vector<char> data = readFile(path);
  const Image image{data};
  if (data.size() < 64 || data[0] != 'M' || data[1] != 'Z') throw std::runtime_error("not a PE file: " + path);
  // Offset 0x3C holds the file offset of the PE signature.
  const std::size_t pe = image.u32(0x3C);
  if (image.u32(pe) != 0x00004550) throw std::runtime_error("not a PE file: " + path);
  const std::size_t coff = pe + 4;
  const unsigned sectionCount = image.u16(coff + 2);
  // The COFF header is 20 bytes long and is followed by the optional header, whose size is stored
  // at coff+16 and locates the section table.
  const std::size_t optional = coff + 20;
  if (image.u16(optional) != 0x10B) throw std::runtime_error("not a 32-bit PE image: " + path);
  const std::size_t sections = optional + image.u16(coff + 16);
  // RVA to file offset through the section table.
  auto offset = [&](std::uint32_t rva) -> std::size_t {
    for (unsigned i = 0; i < sectionCount; ++i) {
      const std::size_t header = sections + 40 * i;
      const std::uint32_t virtualAddress = image.u32(header + 12);
      const std::uint32_t rawSize = image.u32(header + 16);
      if (rva >= virtualAddress && rva - virtualAddress < rawSize) {
        return image.u32(header + 20) + (rva - virtualAddress);
      }
    }
    throw std::runtime_error("address outside every section");
  };
  std::set<std::string> names;
  // The first data directory of a PE32 optional header, the export table, starts at 96. An RVA of
  // 0 means there are no exports, and the result is an empty set.
  const std::uint32_t exportRva = image.u32(optional + 96);
  if (exportRva == 0) return names;
  const std::size_t directory = offset(exportRva);
  // NumberOfNames sits at 24 and AddressOfNames at 32. Each entry is a 4-byte RVA of a
  // NUL-terminated name.
  const std::uint32_t nameCount = image.u32(directory + 24);
  const std::size_t nameTable = offset(image.u32(directory + 32));
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    const std::size_t at = offset(image.u32(nameTable + 4 * i));
    if (at >= data.size()) throw std::runtime_error("export name outside the file");
    const void* end = std::memchr(data.data() + at, '\0', data.size() - at);
    if (end == nullptr) throw std::runtime_error("unterminated export name");
    names.insert(std::string(data.data() + at, static_cast<const char*>(end)));
  }
  return names;
}

#else

std::set<std::string> exportedSymbols(const std::string& path) {
  const std::vector<char> data = readFile(path);
  if (data.size() < sizeof(Elf64_Ehdr) || std::memcmp(data.data(), ELFMAG, SELFMAG) != 0 ||
      data[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error("not a 64-bit ELF file: " + path);
  Elf64_Ehdr eh;
  std::memcpy(&eh, data.data(), sizeof eh);
  // Copies header i out of the section table, throwing if it lies past the file's end.
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof sh > data.size()) throw std::runtime_error("bad section header");
    std::memcpy(&sh, data.data() + at, sizeof sh);
    return sh;
  };
  std::set<std::string> names;
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = section(i);
    if (sh.sh_type != SHT_DYNSYM) continue;
    // A dynamic symbol table's sh_link names the string table that holds its names.
    Elf64_Shdr strtab = section(sh.sh_link);
    std::size_t count = sh.sh_size / sizeof(Elf64_Sym);
    for (std::size_t k = 0; k < count; ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, data.data() + sh.sh_offset + k * sizeof sym, sizeof sym);
      unsigned bind = ELF64_ST_BIND(sym.st_info);
      // Undefined entries are imports and local ones are not exported, so both are skipped.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      names.insert(std::string(data.data() + strtab.sh_offset + sym.st_name));
    }
  }
  return names;
}

#endif

}  // namespace testsupport
