// Variable address tables built from a board application's map file: our own
// stand-in for the board vendor's host library, with the same three calls.
//
// Map file format (plain text, one entry per line):
//
//   BOARDMAP 1                 first non-comment line: keyword and version
//   # comment                  '#' starts a comment; blank lines are ignored
//   <name> <address>           a variable name and its board address
//
// A name is made of letters, digits, '_', '.' and '$' and does not start with
// a digit. An address is decimal or hexadecimal with a "0x" prefix and fits in
// 32 bits. A name listed twice keeps its last address.
//
// Result codes of VAR_init_addr_table: 0 success, 1 file not found, 2 out of
// memory, 3 no symbols in the file, 4 malformed line or unknown version,
// 5 illegal variable name, 6 first line is not a map header (unknown type).
// VAR_get_addr gives 0 on success, 3 for a name that is not in the table and
// 5 for a null argument.
#pragma once

#include <cstdint>

#include "platform/export.h"

extern "C" {

// Opaque table handle.
typedef struct VarAddressTable* VarTableHandle;

int32_t CALLER_POPS VAR_init_addr_table(const char* mapPath, VarTableHandle* table);
int32_t CALLER_POPS VAR_get_addr(const char* name, uint32_t* address, VarTableHandle table);
void CALLER_POPS VAR_dispose_addr_table(VarTableHandle table);

// Test control, not part of the vendor's interface: the next
// VAR_init_addr_table fails with `code` (0 clears it); the number of tables
// built and not yet disposed.
void CALLER_POPS addrtable_fail_next_init(int32_t code);
int32_t CALLER_POPS addrtable_live_tables(void);
}
