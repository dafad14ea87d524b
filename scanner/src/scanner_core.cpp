#include "scanner_core.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/heap.h"
#include "platform/process_end.h"

namespace scanner {
namespace {

AllocationGate allocationGate = nullptr;

// Memory has run out: the C library may have none left for its streams or
// for its record of the calling thread.
[[noreturn]] void fatal(const char* message) { platform::endProcess(message, kFatalExitStatus); }

bool allowed(BufferKind kind, std::size_t bytes) {
  return allocationGate == nullptr || allocationGate(kind, bytes);
}

void* allocate(BufferKind kind, std::size_t bytes) {
  void* block = allowed(kind, bytes) ? platform::allocateBlock(bytes) : nullptr;
  if (block == nullptr) fatal(kOutOfMemoryMessage);
  return block;
}

// What the first byte of a token decides. The text never holds a zero byte
// (it ends at the first one), so zero marks the end of the buffered bytes.
enum ByteClass : unsigned char {
  kEnd,
  kSpace,
  kNameStart,
  kDigit,
  kBinary,
  kSpecial,
  kDot,
  kColon,
  kDollar,
  kQuote,
  kDoubleQuote,
  kHash,
  kAcute,
  kOther,
};

// Membership bits for the loops inside a token.
enum : unsigned char {
  kNameBit = 1,   // letter, digit or underscore
  kDigitBit = 2,  // 0-9
  kRadixBit = 4,  // 0-9, A-Z
  kStartBit = 8,  // letter or underscore
  kBinaryBit = 16,
};

constexpr const char kBinaryChars[] = "!%&*+,-/<=>?\\@|~";
constexpr const char kSpecialChars[] = "()[]{};^";

constexpr bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigitChar(int c) { return c >= '0' && c <= '9'; }
constexpr bool among(int c, const char* set) {
  for (; *set != 0; ++set)
    if (c == static_cast<unsigned char>(*set)) return true;
  return false;
}

constexpr std::array<unsigned char, 256> makeClasses() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    unsigned char k = kOther;
    if (c == 0) k = kEnd;
    else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') k = kSpace;
    else if (isLetter(c) || c == '_') k = kNameStart;
    else if (isDigitChar(c)) k = kDigit;
    else if (among(c, kBinaryChars)) k = kBinary;
    else if (among(c, kSpecialChars)) k = kSpecial;
    else if (c == '.') k = kDot;
    else if (c == ':') k = kColon;
    else if (c == '$') k = kDollar;
    else if (c == '\'') k = kQuote;
    else if (c == '"') k = kDoubleQuote;
    else if (c == '#') k = kHash;
    else if (c == 0xB4) k = kAcute;
    t[c] = k;
  }
  return t;
}

constexpr std::array<unsigned char, 256> makeBits() {
  std::array<unsigned char, 256> t{};
  for (int c = 1; c < 256; ++c) {
    unsigned char b = 0;
    if (isLetter(c) || isDigitChar(c) || c == '_') b |= kNameBit;
    if (isDigitChar(c)) b |= kDigitBit;
    if (isDigitChar(c) || (c >= 'A' && c <= 'Z')) b |= kRadixBit;
    if (isLetter(c) || c == '_') b |= kStartBit;
    if (among(c, kBinaryChars)) b |= kBinaryBit;
    t[c] = b;
  }
  return t;
}

constexpr std::array<unsigned char, 256> kClass = makeClasses();
constexpr std::array<unsigned char, 256> kBits = makeBits();

inline bool has(unsigned char c, unsigned char bit) { return (kBits[c] & bit) != 0; }
inline bool isSpace(unsigned char c) { return kClass[c] == kSpace; }

// Copies a quoted body whose quotes all come in pairs, taking each pair as
// one quote, and terminates it.
void unquote(char* out, const unsigned char* body, std::size_t n, unsigned char quote) {
  const unsigned char* end = body + n;
  while (true) {
    const void* q = std::memchr(body, quote, static_cast<std::size_t>(end - body));
    if (q == nullptr) break;
    std::size_t keep = static_cast<std::size_t>(static_cast<const unsigned char*>(q) - body) + 1;
    std::memcpy(out, body, keep);
    out += keep;
    body += keep + 1;
  }
  std::size_t rest = static_cast<std::size_t>(end - body);
  std::memcpy(out, body, rest);
  out[rest] = 0;
}

}  // namespace

void setAllocationGate(AllocationGate gate) { allocationGate = gate; }

Scanner::~Scanner() {
  std::free(source_);
  std::free(input_);
  std::free(text_);
}

void Scanner::setString(const char* text) {
  // Whatever was buffered of an earlier text is dropped here, so no byte of
  // it is ever scanned as part of this one.
  pos_ = end_ = 0;
  if (input_ != nullptr) input_[0] = input_[1] = 0;
  more_ = false;
  read_ = length_ = 0;
  offset_ = 0;
  state_ = State::NoText;
  if (text == nullptr) return;
  std::size_t n = std::strlen(text);
  if (n > maxTextLength_) return;  // offsets could not express it: refused
  if (n + 1 > sourceSize_) {
    std::size_t size = source_ == nullptr && n + 1 <= kSourceInitialSize ? kSourceInitialSize : n + 1;
    std::free(source_);
    source_ = nullptr;
    sourceSize_ = 0;
    source_ = static_cast<char*>(allocate(BufferKind::SourceCopy, size));
    sourceSize_ = size;
  }
  std::memcpy(source_, text, n + 1);
  length_ = n;
  more_ = n > 0;
  state_ = State::Scanning;
}

void Scanner::createBuffers() {
  if (input_ == nullptr) {
    input_ = static_cast<unsigned char*>(allocate(BufferKind::InputBuffer, kInputInitialSize + 2));
    inputSize_ = kInputInitialSize;
    input_[0] = input_[1] = 0;
  }
  if (text_ == nullptr) {
    text_ = static_cast<char*>(allocate(BufferKind::TextBuffer, kTextInitialSize));
    textSize_ = kTextInitialSize;
    text_[0] = 0;
  }
}

// Moves the unscanned bytes to the front and fills the rest of the buffer
// from the source copy in reads of at most kReadChunk bytes. A token that
// fills the whole buffer doubles it first. Filling the whole room (not one
// read) keeps rescanning a long token linear in its length.
void Scanner::refill() {
  std::size_t keep = end_ - pos_;
  if (pos_ != 0) {
    std::memmove(input_, input_ + pos_, keep);
    pos_ = 0;
    end_ = keep;
  }
  if (keep == inputSize_) {
    std::size_t size = inputSize_ * 2;
    void* grown = allowed(BufferKind::InputBufferGrowth, size + 2)
                      ? platform::reallocateBlock(input_, size + 2)
                      : nullptr;
    if (grown == nullptr) fatal(kInputOverflowMessage);
    input_ = static_cast<unsigned char*>(grown);
    inputSize_ = size;
  }
  while (end_ < inputSize_ && read_ < length_) {
    std::size_t n = length_ - read_;
    if (n > inputSize_ - end_) n = inputSize_ - end_;
    if (n > kReadChunk) n = kReadChunk;
    std::memcpy(input_ + end_, source_ + read_, n);
    end_ += n;
    read_ += n;
  }
  input_[end_] = input_[end_ + 1] = 0;
  more_ = read_ < length_;
}

void Scanner::finish() {
  pos_ = end_ = 0;
  input_[0] = input_[1] = 0;
  more_ = false;
  state_ = State::Finished;
}

const ScanResult* Scanner::next() {
  if (state_ != State::Scanning) {
    if (state_ == State::NoText) result_.text = "";
    result_.token = TOKEN_END;
    return &result_;
  }
  if (input_ == nullptr || text_ == nullptr) createBuffers();
  while (true) {
    const unsigned char* start = input_ + pos_;
    const unsigned char* p = start;
    while (isSpace(*p)) ++p;
    offset_ += static_cast<int32_t>(p - start);
    pos_ = static_cast<std::size_t>(p - input_);
    if (*p == 0) {
      if (more_) {
        refill();
        continue;
      }
      finish();
      result_.token = TOKEN_END;
      return &result_;
    }
    Match m = match(p);
    if (m.token < 0) {
      refill();
      continue;
    }
    deliver(p, m);
    pos_ += m.length;
    return &result_;
  }
}

// A match that stopped on the zero end marker while more of the text waits
// in the source copy might go on: it is scanned again after a refill.
#define NEED_MORE_AT(q)                                  \
  do {                                                   \
    if (*(q) == 0 && more_) return Match{-1, 0};         \
  } while (0)

Scanner::Match Scanner::match(const unsigned char* p) const {
  switch (kClass[*p]) {
    case kNameStart:
      return matchName(p);
    case kDigit:
      return matchNumber(p);
    case kBinary:
      return {TOKEN_BINARY, 1};
    case kSpecial:
      return {TOKEN_SPECIAL, 1};
    case kDot:
      if (p[1] == '.') return {TOKEN_DOT_DOT, 2};
      NEED_MORE_AT(p + 1);
      return {TOKEN_SPECIAL, 1};
    case kColon:
      if (p[1] == '=') return {TOKEN_ASSIGNMENT, 2};
      NEED_MORE_AT(p + 1);
      return {TOKEN_SPECIAL, 1};
    case kDollar: {
      unsigned char c = p[1];
      if (c == 0) {
        NEED_MORE_AT(p + 1);
        return {TOKEN_SPECIAL, 1};
      }
      if (isSpace(c)) return {TOKEN_SPECIAL, 1};
      if (c == '\'') {
        if (p[2] == '\'') return {TOKEN_CHARACTER, 3};
        NEED_MORE_AT(p + 2);
      }
      return {TOKEN_CHARACTER, 2};
    }
    case kQuote: {
      bool needMore = false;
      const unsigned char* close = closingQuote(p + 1, '\'', needMore);
      if (needMore) return {-1, 0};
      if (close != nullptr) return {TOKEN_STRING, static_cast<std::size_t>(close - p)};
      return {TOKEN_OPEN_QUOTE, 1};
    }
    case kDoubleQuote: {
      bool needMore = false;
      const unsigned char* close = closingQuote(p + 1, '"', needMore);
      if (needMore) return {-1, 0};
      if (close != nullptr) return {TOKEN_COMMENT, static_cast<std::size_t>(close - p)};
      return {TOKEN_OPEN_COMMENT, 1};
    }
    case kHash:
      return matchHash(p);
    case kAcute:
      return {TOKEN_ACUTE, 1};
    default:
      return {TOKEN_OTHER, 1};
  }
}

// Scans a quoted body from `q` (just after the opening quote): any bytes,
// with the quote itself only in pairs. Returns the end of the longest
// complete literal (after its closing quote), or null when there is none.
// A pair may equally be a closing quote followed by a new opening one, so
// every quote is a candidate end and the last candidate wins.
const unsigned char* Scanner::closingQuote(const unsigned char* q, unsigned char quote,
                                           bool& needMore) const {
  const unsigned char* end = input_ + end_;
  const unsigned char* best = nullptr;
  while (true) {
    const void* found = std::memchr(q, quote, static_cast<std::size_t>(end - q));
    if (found == nullptr) {
      needMore = more_;
      return best;
    }
    const unsigned char* f = static_cast<const unsigned char*>(found);
    best = f + 1;
    if (f[1] == quote) {
      q = f + 2;
      continue;
    }
    needMore = f[1] == 0 && more_;
    return best;
  }
}

Scanner::Match Scanner::matchName(const unsigned char* p) const {
  const unsigned char* q = p + 1;
  while (has(*q, kNameBit)) ++q;
  if (*q == '(') return {TOKEN_NAME_PAREN, static_cast<std::size_t>(q + 1 - p)};
  if (*q == ':') {
    // The name alone when ":=" follows: with its context it outmatches a keyword.
    if (q[1] == '=') return {TOKEN_IDENTIFIER, static_cast<std::size_t>(q - p)};
    const unsigned char* end = q + 1;
    int parts = 1;
    const unsigned char* r = end;
    while (has(*r, kStartBit)) {
      const unsigned char* s = r + 1;
      while (has(*s, kNameBit)) ++s;
      if (*s != ':') {
        r = s;
        break;
      }
      ++parts;
      end = r = s + 1;
    }
    NEED_MORE_AT(r);
    return {parts > 1 ? TOKEN_MULTI_KEYWORD : TOKEN_KEYWORD, static_cast<std::size_t>(end - p)};
  }
  NEED_MORE_AT(q);
  return {TOKEN_IDENTIFIER, static_cast<std::size_t>(q - p)};
}

Scanner::Match Scanner::matchNumber(const unsigned char* p) const {
  const unsigned char* q = p + 1;
  while (has(*q, kDigitBit)) ++q;
  if (*q == 'r') {
    const unsigned char* r = q + 1;
    if (*r == '-') ++r;
    if (has(*r, kRadixBit)) {
      ++r;
      while (has(*r, kRadixBit)) ++r;
      if (*r == '.') {
        if (has(r[1], kRadixBit)) {
          r += 2;
          while (has(*r, kRadixBit)) ++r;
        } else {
          NEED_MORE_AT(r + 1);
        }
      }
      return matchExponent(p, r);
    }
    NEED_MORE_AT(r);
    return {TOKEN_NUMBER, static_cast<std::size_t>(q - p)};
  }
  if (*q == '.') {
    if (has(q[1], kDigitBit)) {
      const unsigned char* r = q + 2;
      while (has(*r, kDigitBit)) ++r;
      return matchExponent(p, r);
    }
    NEED_MORE_AT(q + 1);
    return {TOKEN_NUMBER, static_cast<std::size_t>(q - p)};
  }
  return matchExponent(p, q);
}

// The optional exponent of a number whose mantissa ends at `e`: "e", an
// optional sign and digits; without digits the number is malformed.
Scanner::Match Scanner::matchExponent(const unsigned char* p, const unsigned char* e) const {
  if (*e != 'e') {
    NEED_MORE_AT(e);
    return {TOKEN_NUMBER, static_cast<std::size_t>(e - p)};
  }
  const unsigned char* r = e + 1;
  if (*r == '+' || *r == '-') ++r;
  if (has(*r, kDigitBit)) {
    ++r;
    while (has(*r, kDigitBit)) ++r;
    NEED_MORE_AT(r);
    return {TOKEN_NUMBER, static_cast<std::size_t>(r - p)};
  }
  NEED_MORE_AT(r);
  return {TOKEN_BAD_EXPONENT, static_cast<std::size_t>(r - p)};
}

Scanner::Match Scanner::matchHash(const unsigned char* p) const {
  unsigned char c = p[1];
  if (c == '(') return {TOKEN_LITERAL_ARRAY, 2};
  if (c == '[') return {TOKEN_BYTE_ARRAY, 2};
  if (has(c, kStartBit)) {
    // "#" name, then any number of ":" name steps: a colon ends a symbol,
    // a name after a colon ends a keyword symbol; the last end wins.
    const unsigned char* r = p + 2;
    while (has(*r, kNameBit)) ++r;
    int32_t token = TOKEN_SYMBOL;
    const unsigned char* end = r;
    while (*r == ':') {
      ++r;
      token = TOKEN_SYMBOL;
      end = r;
      if (!has(*r, kStartBit)) break;
      ++r;
      while (has(*r, kNameBit)) ++r;
      token = TOKEN_KEYWORD_SYMBOL;
      end = r;
    }
    NEED_MORE_AT(r);
    return {token, static_cast<std::size_t>(end - p)};
  }
  if (has(c, kBinaryBit)) {
    if (has(p[2], kBinaryBit)) return {TOKEN_SYMBOL, 3};
    NEED_MORE_AT(p + 2);
    return {TOKEN_SYMBOL, 2};
  }
  if (c == '\'') {
    bool needMore = false;
    const unsigned char* close = closingQuote(p + 2, '\'', needMore);
    if (needMore) return {-1, 0};
    if (close != nullptr) return {TOKEN_SYMBOL, static_cast<std::size_t>(close - p)};
    return {TOKEN_HASH, 1};
  }
  NEED_MORE_AT(p + 1);
  return {TOKEN_HASH, 1};
}

#undef NEED_MORE_AT

void Scanner::deliver(const unsigned char* p, Match m) {
  std::size_t n = m.length;
  if (n + 1 > textSize_) {
    // A token too long for the text buffer gets a buffer of its own size.
    std::free(text_);
    text_ = nullptr;
    textSize_ = 0;
    text_ = static_cast<char*>(allocate(BufferKind::TextBuffer, n + 1));
    textSize_ = n + 1;
  }
  switch (m.token) {
    case TOKEN_STRING:
    case TOKEN_COMMENT:
      unquote(text_, p + 1, n - 2, p[0]);
      break;
    case TOKEN_SYMBOL:
      if (p[1] == '\'') {
        unquote(text_, p + 2, n - 3, '\'');
      } else {
        std::memcpy(text_, p + 1, n - 1);
        text_[n - 1] = 0;
      }
      break;
    case TOKEN_NAME_PAREN:
      std::memcpy(text_, p, n - 1);
      text_[n - 1] = 0;
      break;
    default:
      std::memcpy(text_, p, n);
      text_[n] = 0;
      break;
  }
  result_.token = m.token;
  result_.text = text_;
  result_.firstOffset = offset_;
  offset_ += static_cast<int32_t>(n);
  result_.lastOffset = offset_ - 1;
}

}  // namespace scanner
