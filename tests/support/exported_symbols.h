// Lists the dynamic symbols a shared library defines (its exports), read from
// the library file itself, so tests can check a library exports exactly its names.
#pragma once

#include <set>
#include <string>

namespace testsupport {

// Names of all defined global or weak dynamic symbols of the ELF file at
// `path` (functions and data), without version suffixes; on Windows the
// names in the export table of the 32-bit PE image at `path` (exports by
// ordinal alone have none). Throws on a file that is neither.
std::set<std::string> exportedSymbols(const std::string& path);

}  // namespace testsupport
