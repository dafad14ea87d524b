// Tokens per second over a large generated Smalltalk-like source: the
// library against flex-generated scanners for the same token rules. All
// three are loaded by file name and called through the same two exports.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host_library.h"
#include "scanner/scanner.h"

namespace {

using SetFn = void (*)(const char*);
using ScanFn = const ScanResult* (*)();

// About 8 MB of methods built from a fixed vocabulary with a fixed seed:
// keyword and binary messages, assignments, cascades, blocks, literals of
// every kind, comments and strings with doubled quotes.
std::string generateSource() {
  // The seed is fixed and the text is built once per process, so all three candidates scan exactly
  // the same bytes and their digests can be compared.
  std::mt19937 rng(12345);
  // Each call takes one draw modulo the vector's size. The returned reference stays valid because
  // every vocabulary vector lives until generateSource returns.
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& { return v[rng() % v.size()]; };
  const std::vector<std::string> names = {"anObject", "aStream", "index", "count", "result", "each", "value",
                                          "theCollection", "temp", "sum", "x", "y", "widget", "model_2"};
  const std::vector<std::string> classes = {"OrderedCollection", "Dictionary", "Transcript", "Smalltalk", "Point"};
  const std::vector<std::string> keywords = {"at:", "put:", "with:", "add:", "inject:", "into:", "ifTrue:",
                                             "ifFalse:", "do:", "collect:", "nextPutAll:", "copyFrom:", "to:"};
  const std::vector<std::string> unary = {"size", "first", "printString", "new", "yourself", "isNil", "cr"};
  const std::vector<std::string> binary = {"+", "-", "*", "//", "<=", ">", "=", ",", "->", "@", "~="};
  // There are six number forms; the default case gives a single digit. Case 2 gives a form like
  // "7.42e-13".
  auto number = [&]() -> std::string {
    switch (rng() % 6) {
      case 0: return std::to_string(rng() % 100000);
      case 1: return std::to_string(rng() % 1000) + "." + std::to_string(rng() % 1000);
      case 2: return std::to_string(rng() % 10) + "." + std::to_string(rng() % 100) + "e-" + std::to_string(rng() % 20);
      case 3: {
        std::string radix("16r");
        // One hex digit is repeated one to four times, for example "16rAAA".
        radix.append(1 + rng() % 4, "0123456789ABCDEF"[rng() % 16]);
        return radix;
      }
      case 4: return "2r1011";
      default: return std::to_string(rng() % 10);
    }
  };
  auto literal = [&]() -> std::string {
    switch (rng() % 7) {
      case 0: return "'some text with ''quotes'' inside'";
      // A character literal: '$' followed by one of five characters, so "$$" and "$'" also occur.
      case 1: return std::string("$") += "a$'(."[rng() % 5];
      case 2: return std::string("#") += pick(names);
      case 3: return "#at:put:";
      case 4: return "#(1 2 $a #sym 'str' 3.5)";
      case 5: return "#[1 2 255]";
      default: return number();
    }
  };
  // One operand in three is a literal; the rest are variable names.
  auto operand = [&]() -> std::string { return rng() % 3 == 0 ? literal() : pick(names); };
  std::string s;
  // Whole methods are appended until the text reaches at least 8 MiB, so the last method may run
  // past that size.
  while (s.size() < 8u * 1024 * 1024) {
    // The method header has two keyword parts, and every line ends in CRLF.
    s += pick(keywords) + " " + pick(names) + " " + pick(keywords) + " " + pick(names) + "\r\n";
    s += "\t\"Answers the " + pick(names) + " of the receiver, ""with"" care.\"\r\n";
    s += "\t| " + pick(names) + " " + pick(names) + " |\r\n";
    // Each method has 3 to 10 statements, each chosen from six shapes.
    for (int k = 3 + static_cast<int>(rng() % 8); k > 0; --k) {
      switch (rng() % 6) {
        case 0:
          s += "\t" + pick(names) + " := " + operand() + " " + pick(binary) + " " + operand() + ".\r\n";
          break;
        case 1:
          s += "\t" + pick(names) + " " + pick(keywords) + " " + operand() + " " + pick(keywords) + " " + operand() +
               ".\r\n";
          break;
        case 2:
          s += "\t" + pick(classes) + " new " + pick(keywords) + " " + operand() + "; " + pick(unary) + "; yourself.\r\n";
          break;
        case 3:
          s += "\t" + pick(names) + " do: [:each | each " + pick(unary) + " " + pick(binary) + " " + operand() +
               "].\r\n";
          break;
        case 4:
          s += "\t" + pick(names) + " := self " + pick(keywords) + pick(keywords) + " " + operand() + ".\r\n";
          break;
        default:
          s += "\t(" + pick(names) + " " + pick(unary) + ") ifTrue: [^" + literal() + "].\r\n";
          break;
      }
    }
    // A return statement closes the method, then a line holding only '!' and a blank line.
    s += "\t^" + pick(names) + " " + pick(unary) + "\r\n!\r\n\r\n";
  }
  return s;
}

const std::string& source() {
  // A function-local static is built on first use, and that initialisation is thread-safe. main
  // calls digest first, so the timed loops never pay for generation.
  static const std::string text = generateSource();
  return text;
}

struct Candidate {
  SetFn set;
  ScanFn scan;
};

// Loads a candidate by path (kept loaded until the process ends) and binds
// its two exports by name.
Candidate load(const std::string& path) {
  // RTLD_LOCAL keeps each candidate's same-named exports from resolving to another candidate. The
  // handle is never closed, so the bound pointers stay valid for the whole run.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    std::exit(1);
  }
  // Both exports must be present; a missing one ends the process rather than timing a null call.
  Candidate c{reinterpret_cast<SetFn>(dlsym(lib, "setString")),
              reinterpret_cast<ScanFn>(dlsym(lib, "scanSmalltalkCode"))};
  if (c.set == nullptr || c.scan == nullptr) {
    std::fprintf(stderr, "%s lacks an export\n", path.c_str());
    std::exit(1);
  }
  return c;
}

// One pass over the whole source: the token count and a digest of every
// code, offset and text, so the candidates can be checked against each other.
std::pair<int64_t, uint64_t> digest(const Candidate& c) {
  // Each pass hands the candidate the start of the text again.
  c.set(source().c_str());
  int64_t tokens = 0;
  // This is 64-bit FNV-1a: the offset basis here, with each field and each text byte xored in and
  // multiplied by the FNV prime.
  uint64_t h = 1469598103934665603ull;
  // The loop stops at TOKEN_END; the end result itself is neither counted nor hashed.
  for (const ScanResult* r = c.scan(); r->token != TOKEN_END; r = c.scan()) {
    ++tokens;
    h = (h ^ static_cast<uint64_t>(r->token)) * 1099511628211ull;
    h = (h ^ static_cast<uint64_t>(r->firstOffset)) * 1099511628211ull;
    h = (h ^ static_cast<uint64_t>(r->lastOffset)) * 1099511628211ull;
    // Token text must be NUL-terminated. Its bytes are hashed as unsigned so signed chars do not
    // change the digest.
    for (const char* t = r->text; *t != 0; ++t) h = (h ^ static_cast<unsigned char>(*t)) * 1099511628211ull;
  }
  return {tokens, h};
}

void scanSource(benchmark::State& state, const std::string& path) {
  Candidate c = load(path);
  int64_t tokens = 0;
  for (auto _ : state) {
    // setString restarts the candidate on every iteration, so each iteration times one full pass
    // over the source.
    c.set(source().c_str());
    int64_t n = 0;
    for (const ScanResult* r = c.scan(); r->token != TOKEN_END; r = c.scan()) {
      // This keeps the read of each result's text, so the scan loop cannot be reduced to just
      // counting.
      benchmark::DoNotOptimize(r->text);
      ++n;
    }
    // Tokens are summed over all iterations so the rate counter divides the true total by the
    // total time.
    tokens += n;
  }
  // kIsRate divides the summed token count by elapsed time, giving tokens per second.
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  // This reports the full source size once per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source().size()));
}

const std::string kLibrary = testsupport::libraryPath("libscanner.so");
// FLEX_SCANNER_DIR is a string literal macro, joined with the file name at compile time.
const std::string kFlexDefault = FLEX_SCANNER_DIR "/flexscanner_default.so";
const std::string kFlexFull = FLEX_SCANNER_DIR "/flexscanner_full.so";

}  // namespace

BENCHMARK_CAPTURE(scanSource, library, kLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanSource, flex_default_tables, kFlexDefault)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanSource, flex_full_tables_Cf, kFlexFull)->Unit(benchmark::kMillisecond);

// Agreement is checked before benchmark::Initialize, so a disagreeing candidate exits with status
// 1 and nothing is timed.
int main(int argc, char** argv) {
  // The candidates must agree on every token before their speed means anything.
  auto reference = digest(load(kLibrary));
  for (const std::string& path : {kFlexDefault, kFlexFull}) {
    if (digest(load(path)) != reference) {
      std::fprintf(stderr, "%s disagrees with %s\n", path.c_str(), kLibrary.c_str());
      return 1;
    }
  }
  // The size is cast for %zu and the token count for %lld, to match the format.
  std::printf("source: %zu bytes, %lld tokens\n", source().size(), static_cast<long long>(reference.first));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
