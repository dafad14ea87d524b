/*
 * Builds name-to-address tables from a text map file and answers lookups in them through three C
 * calls. VAR_init_addr_table reads the whole file with readMap into a fresh VarAddressTable and
 * hands it out only when the read succeeded. VAR_get_addr looks names up in that table, and
 * VAR_dispose_addr_table deletes it. Two process-wide atomics back the test calls: a one-shot
 * failure code for the next init, and the count of tables handed out and not yet disposed.
 */
#include "platform/board/addr_table.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>

#include "platform/host_call.h"

struct VarAddressTable {
  std::unordered_map<std::string, uint32_t> addresses;
};

namespace {

enum : int32_t {
  kOk = 0,
  kFileNotFound = 1,
  kOutOfMemory = 2,
  kNoSymbols = 3,
  kBadFormat = 4,
  kIllegalName = 5,
  kUnknownType = 6,
};

// Read and cleared in one exchange, so only the next init sees a set code; that init builds
// nothing and leaves liveTables alone.
std::atomic<int32_t> failNextInit{0};
std::atomic<int32_t> liveTables{0};

bool validName(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '$') return false;
  }
  return true;
}

// Accepts only the digits of one base: "0x1F" gives 31 and "42" gives 42, while "0x", "0x1G", "-1"
// and "4294967296" are refused; errno and the bound catch values that do not fit in 32 bits.
bool parseAddress(const std::string& text, uint32_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  int base = 10;
  std::string digits = text;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  if (digits.empty()) return false;
  for (char ch : digits) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (base == 16 ? !std::isxdigit(c) : !std::isdigit(c)) return false;
  }
  errno = 0;
  unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
  if (errno != 0 || v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Strips a comment and reports whether anything but blanks is left.
bool contentOf(std::string& line) {
  std::size_t hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  return line.find_first_not_of(" \t\r") != std::string::npos;
}

// Each content line must hold one or two fields, and a third gives 4. The first content line is
// the header, and every later one is a name and an address; the address is checked before the
// name, so a line bad in both gives 4, not 5. A file with no content gives 6, a header alone gives
// 3, and assignment keeps a repeated name's last address.
int32_t readMap(const char* path, VarAddressTable& table) {
  std::ifstream in(path);
  if (!in) return kFileNotFound;
  std::string line;
  bool header = false;
  while (std::getline(in, line)) {
    if (!contentOf(line)) continue;
    std::istringstream fields(line);
    std::string first, second, rest;
    fields >> first >> second;
    if (fields >> rest) return kBadFormat;
    if (!header) {
      if (first != "BOARDMAP") return kUnknownType;
      if (second != "1") return kBadFormat;
      header = true;
      continue;
    }
    uint32_t address = 0;
    if (second.empty() || !parseAddress(second, &address)) return kBadFormat;
    if (!validName(first)) return kIllegalName;
    table.addresses[first] = address;
  }
  if (!header) return kUnknownType;
  return table.addresses.empty() ? kNoSymbols : kOk;
}

}  // namespace

extern "C" {

// Memory that runs out (also for a thread whose first call comes while the
// heap is exhausted) gives kOutOfMemory; the host goes on.
SIM_EXPORT int32_t CALLER_POPS VAR_init_addr_table(const char* mapPath, VarTableHandle* table) {
  if (table == nullptr) return kFileNotFound;
  *table = nullptr;
  return platform::hostCall(
      [&] {
        if (int32_t code = failNextInit.exchange(0); code != 0) return code;
        if (mapPath == nullptr) return int32_t{kFileNotFound};
        VarAddressTable* built = new (std::nothrow) VarAddressTable;
        if (built == nullptr) return int32_t{kOutOfMemory};
        int32_t code;
        try {
          code = readMap(mapPath, *built);
        } catch (const std::bad_alloc&) {
          code = kOutOfMemory;
        }
        // A failed read deletes the partial table, and *table stays null as set above.
        if (code != kOk) {
          delete built;
          return code;
        }
        // Counted only once the table is handed out, matched by the decrement in
        // VAR_dispose_addr_table.
        liveTables.fetch_add(1);
        *table = built;
        return int32_t{kOk};
      },
      [] { return int32_t{kOutOfMemory}; });
}

SIM_EXPORT int32_t CALLER_POPS VAR_get_addr(const char* name, uint32_t* address,
                                            VarTableHandle table) {
  if (name == nullptr || address == nullptr || table == nullptr) return kIllegalName;
  // A name longer than a few characters is copied for the lookup.
  return platform::hostCall(
      [&] {
        auto it = table->addresses.find(name);
        // An unknown name gives 3 and leaves *address as it was.
        if (it == table->addresses.end()) return int32_t{kNoSymbols};
        *address = it->second;
        return int32_t{kOk};
      },
      [] { return int32_t{kOutOfMemory}; });
}

SIM_EXPORT void CALLER_POPS VAR_dispose_addr_table(VarTableHandle table) {
  // A null handle is ignored and leaves the live count unchanged.
  if (table == nullptr) return;
  delete table;
  liveTables.fetch_sub(1);
}

SIM_EXPORT void CALLER_POPS addrtable_fail_next_init(int32_t code) { failNextInit.store(code); }

SIM_EXPORT int32_t CALLER_POPS addrtable_live_tables(void) { return liveTables.load(); }

}  // extern "C"
