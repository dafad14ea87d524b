// Lists the dynamic symbols a shared library defines (its exports), read from
// the ELF file itself, so tests can check a library exports exactly its names.
#pragma once

#include <set>
#include <string>

namespace testsupport {

// Names of all defined global or weak dynamic symbols of the ELF file at
// `path` (functions and data), without version suffixes. Throws on a file
// that is not a 64-bit ELF shared object.
std::set<std::string> exportedSymbols(const std::string& path);

}  // namespace testsupport
