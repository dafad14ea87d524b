// The exported entry points over one process-wide scanner. The scanner is
// constant-initialised: loading the library does no work, and unloading it
// releases the buffers.
#include "scanner/scanner.h"
#include "scanner_core.h"

namespace {
constinit scanner::Scanner processScanner;
}

extern "C" SIM_EXPORT void CALLEE_POPS setString(const char* text) { processScanner.setString(text); }

extern "C" SIM_EXPORT const ScanResult* CALLER_POPS scanSmalltalkCode(void) { return processScanner.next(); }
