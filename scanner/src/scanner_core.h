// The scanner engine behind the exports: one text at a time, one token per
// call, longest match with the earlier rule winning ties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scanner/scanner.h"

namespace scanner {

// The two fatal messages; each is written with a line feed to standard error
// before the process ends with exit status 2.
inline constexpr const char kInputOverflowMessage[] = "fatal error - scanner input buffer overflow";
inline constexpr const char kOutOfMemoryMessage[] = "out of dynamic memory in yy_create_buffer()";
inline constexpr int kFatalExitStatus = 2;

// Which buffer an allocation is for.
enum class BufferKind {
  SourceCopy,         // the copy of the text given to setString
  InputBuffer,        // the scanner's input buffer, first made
  InputBufferGrowth,  // the input buffer, doubled for a token that does not fit
  TextBuffer,         // the buffer the delivered token texts live in
};

// Allocation seam: when set, every buffer allocation first asks the gate,
// and a false answer makes it fail as if memory had run out. Null (the
// default) lets every allocation through to the heap.
using AllocationGate = bool (*)(BufferKind kind, std::size_t bytes);
void setAllocationGate(AllocationGate gate);

class Scanner {
 public:
  static constexpr std::size_t kSourceInitialSize = 65536;  // 65535 bytes and a terminator
  static constexpr std::size_t kInputInitialSize = 16384;   // plus two end markers
  static constexpr std::size_t kReadChunk = 8192;           // most bytes moved per read
  static constexpr std::size_t kTextInitialSize = 65536;
  static constexpr std::size_t kMaxTextLength = INT32_MAX;  // longest text the offsets can express

  // `maxTextLength` above kMaxTextLength is taken as kMaxTextLength.
  explicit constexpr Scanner(std::size_t maxTextLength = kMaxTextLength)
      : maxTextLength_(maxTextLength < kMaxTextLength ? maxTextLength : kMaxTextLength) {}
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  void setString(const char* text);
  const ScanResult* next();

 private:
  enum class State { NoText, Scanning, Finished };
  struct Match {
    int32_t token;  // < 0: the match may go on past the buffered bytes
    std::size_t length;
  };

  Match match(const unsigned char* p) const;
  Match matchName(const unsigned char* p) const;
  Match matchNumber(const unsigned char* p) const;
  Match matchExponent(const unsigned char* p, const unsigned char* e) const;
  Match matchHash(const unsigned char* p) const;
  const unsigned char* closingQuote(const unsigned char* q, unsigned char quote, bool& needMore) const;
  void deliver(const unsigned char* p, Match m);
  void createBuffers();
  void refill();
  void finish();

  std::size_t maxTextLength_;
  State state_ = State::NoText;

  char* source_ = nullptr;  // the source copy
  std::size_t sourceSize_ = 0;
  std::size_t length_ = 0;  // bytes of the current text
  std::size_t read_ = 0;    // bytes of the source copy moved into the input buffer

  unsigned char* input_ = nullptr;  // input buffer: inputSize_ bytes and two zero end markers
  std::size_t inputSize_ = 0;
  std::size_t pos_ = 0;  // start of the next token in the input buffer
  std::size_t end_ = 0;  // end of the buffered bytes
  bool more_ = false;    // the source copy holds bytes not yet buffered

  char* text_ = nullptr;
  std::size_t textSize_ = 0;
  int32_t offset_ = 0;  // bytes consumed since setString, whitespace included

  ScanResult result_{TOKEN_END, "", 0, -1};
};

}  // namespace scanner
