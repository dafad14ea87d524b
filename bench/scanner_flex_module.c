/* The flex-generated reference scanner behind the same two exports as the
   library, so the benchmark calls both the same way. */
#include "reference_scanner.h"
#include "scanner/scanner.h"

static ReferenceScanner state;
static int active;
static ScanResult result = {TOKEN_END, "", 0, -1};

SIM_EXPORT void CALLEE_POPS setString(const char* text) {
  if (active) referenceEnd(&state);
  active = text != NULL && referenceBegin(&state, text) == 0;
}

SIM_EXPORT const ScanResult* CALLER_POPS scanSmalltalkCode(void) {
  result.token = active ? referenceNext(&state) : TOKEN_END;
  if (result.token != TOKEN_END) {
    result.text = state.text;
    result.firstOffset = state.firstOffset;
    result.lastOffset = state.lastOffset;
  }
  return &result;
}
