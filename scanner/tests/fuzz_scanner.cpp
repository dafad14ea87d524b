// libFuzzer target: any bytes (up to the first zero) as a source text. The
// tokens must tile the text and equal the flex reference's; a new text set
// in the middle of a scan must start cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "checks.h"
#include "scanner_core.h"

namespace {

scanner::Scanner engine;

std::vector<scannertest::Token> scanAll(const std::string& text) {
  engine.setString(text.c_str());
  std::vector<scannertest::Token> tokens;
  for (const ScanResult* r = engine.next(); r->token != TOKEN_END; r = engine.next()) {
    tokens.push_back(scannertest::tokenOf(r));
    if (tokens.size() > text.size()) std::abort();  // no end token
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the text ends at its first zero byte
  std::vector<scannertest::Token> tokens = scanAll(text);
  if (!scannertest::tilingFault(text, tokens).empty()) std::abort();
  if (tokens != scannertest::scanReference(text)) std::abort();
  // Leave the text part-way, then scan it again from the start.
  engine.setString(text.c_str());
  for (std::size_t k = size > 0 ? data[0] % 4 : 0; k > 0; --k) engine.next();
  if (scanAll(text) != tokens) std::abort();
  return 0;
}
