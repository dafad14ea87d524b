/*
 * Writes a message and a newline to standard error, when the process has one, then ends the
 * process with the given status.
 */
#include <windows.h>

#include <cstring>

#include "platform/process_end.h"

namespace platform {
namespace {

void writeAll(HANDLE file, const char* text, std::size_t length) {
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) || written == 0) return;
    text += written;
    length -= written;
  }
}

}  // namespace

void endProcess(const char* message, int status) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    writeAll(error, message, std::strlen(message));
    writeAll(error, "\n", 1);
  }
  // TerminateProcess ends the process at once, with no exit handlers or library notices;
  // ExitProcess runs only if that call returns.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
