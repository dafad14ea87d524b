/*
 * Reads command tokens from one of three sources and writes reply lines to one of three sinks, as
 * the channel's modes select. setChannelInput and setChannelOutput choose the source and sink.
 * readToken then dispatches by input mode: streams go through a bounded whitespace-word reader,
 * and the host's text goes through a "#"-split reader that advances inputCursor. readCommandWords
 * and the number readers all fill the command token buffer from tokenBuffers(), so each read
 * overwrites the token before it. The reply writers dispatch by output mode; in mode 3 they append
 * at replyPosition, and replyMark and rewindReply let a caller take that back.
 */
#include "channel.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "numfmt.h"
#include "numparse.h"
#include "simulator.h"

namespace kinetra {
namespace {

// Takes an int so that getc's EOF can be passed in, and EOF is never blank; the set is the six
// C-locale whitespace characters.
bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One whitespace-delimited word from a stream, as the "%s" conversion reads
// it, but bounded: a word longer than the destination is consumed whole and
// refused.
std::int32_t readStreamWord(std::FILE* in, char* dest, std::size_t capacity) {
  if (in == nullptr) return kNoToken;
  int c = std::getc(in);
  while (c != EOF && isBlank(c)) c = std::getc(in);
  // Only blanks before the end of the stream: no token.
  if (c == EOF) return kNoToken;
  std::size_t length = 0;
  bool tooLong = false;
  while (c != EOF && !isBlank(c)) {
    // length + 1 < capacity keeps one byte for the terminator. With capacity 4, three characters
    // are stored and a fourth sets tooLong, while the rest of the word is still consumed.
    if (length + 1 < capacity) {
      dest[length++] = static_cast<char>(c);
    } else {
      tooLong = true;
    }
    c = std::getc(in);
  }
  if (c != EOF) std::ungetc(c, in);  // the delimiter stays unread, as with "%s"
  if (tooLong) {
    // An overlong word leaves an empty text, so the caller never sees a truncated prefix.
    dest[0] = '\0';
    return kBadToken;
  }
  dest[length] = '\0';
  return kTokenRead;
}

// The next "#"-separated token of the mode-3 text.
std::int32_t readTextToken(CommandChannel& ch, char* dest, std::size_t capacity) {
  const char* p = ch.inputCursor;
  // An empty piece between two '#' is still read as a token of length 0: "a##b" gives "a", "" and
  // "b".
  if (p == nullptr || *p == '\0') return kNoToken;
  std::size_t length = 0;
  bool tooLong = false;
  while (*p != '\0' && *p != '#') {
    if (length + 1 < capacity) {
      dest[length++] = *p;
    } else {
      tooLong = true;
    }
    ++p;
  }
  // Only one '#' is skipped, so the cursor rests on the next token's first character or on the
  // terminator.
  if (*p == '#') ++p;
  ch.inputCursor = p;
  if (tooLong) {
    dest[0] = '\0';
    return kBadToken;
  }
  dest[length] = '\0';
  return kTokenRead;
}

}  // namespace

std::unique_ptr<CommandChannel> createCommandChannel(std::int32_t wordCount) {
  auto ch = std::make_unique<CommandChannel>();
  // A negative count is taken as 0, leaving no command words.
  if (wordCount < 0) wordCount = 0;
  ch->wordCount = wordCount;
  ch->words.assign(static_cast<std::size_t>(wordCount), CommandWord{});
  return ch;
}

void setChannelInput(CommandChannel& ch, std::int32_t mode, void* argument) {
  switch (mode) {
    case 1:
      ch.inputMode = 1;
      break;
    case 2:
      ch.inputMode = 2;
      ch.inputStream = static_cast<std::FILE*>(argument);
      break;
    case 3:
      ch.inputMode = 3;
      // The text is used in place, not copied, so it must outlive every read from it; choosing
      // mode 3 again restarts at its first token.
      ch.inputText = static_cast<const char*>(argument);
      ch.inputCursor = ch.inputText;
      break;
    default:
      break;
  }
}

void setChannelOutput(CommandChannel& ch, std::int32_t mode, void* a, std::int32_t b) {
  switch (mode) {
    case 1:
      ch.outputMode = 1;
      break;
    case 2:
      ch.outputMode = 2;
      ch.outputStream = static_cast<std::FILE*>(a);
      break;
    case 3:
      ch.outputMode = 3;
      ch.replyBuffer = static_cast<char*>(a);
      // b is stored unchecked; writeReplyLine refuses a capacity below 1, and position 0 makes new
      // replies overwrite the buffer from its start.
      ch.replyCapacity = b;
      ch.replyPosition = 0;
      break;
    default:
      break;
  }
}

std::int32_t readToken(CommandChannel& ch, char* dest, std::size_t capacity) {
  // A null or zero-size destination cannot hold even the terminator, so nothing is consumed.
  if (dest == nullptr || capacity == 0) return kNoToken;
  switch (ch.inputMode) {
    case 1:
      return readStreamWord(stdin, dest, capacity);
    case 2:
      return readStreamWord(ch.inputStream, dest, capacity);
    case 3:
      return readTextToken(ch, dest, capacity);
    default:
      return kNoToken;
  }
}

std::int32_t readCommandWords(CommandChannel& ch) {
  char* token = tokenBuffers().command;
  // Every word is emptied first, so a failed read leaves no stale words from the previous command.
  for (auto& word : ch.words) word[0] = '\0';
  std::int32_t result = readToken(ch, token, kTokenBufferSize);
  if (result != kTokenRead) return result;
  std::size_t length = std::strlen(token);
  for (std::int32_t k = 0; k < ch.wordCount; ++k) {
    // Words start every 5 characters, and the character at 5k+4 is skipped. For "EXEC.INFO.TIME",
    // word 0 is "exec", word 1 "info" and word 2 "time"; words past the token's end stay empty.
    std::size_t first = 5 * static_cast<std::size_t>(k);
    CommandWord& word = ch.words[static_cast<std::size_t>(k)];
    std::size_t n = 0;
    while (n < 4 && first + n < length) {
      word[n] = toLowerAscii(token[first + n]);
      ++n;
    }
    word[n] = '\0';
  }
  return kTokenRead;
}

std::int32_t convertDouble(const char* token, double* value) {
  const char* p = token;
  while (isBlank(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  std::size_t digits = 0;
  while (isDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (isDigit(*p)) ++p, ++digits;
  }
  // At least one digit is needed before or after the point, so "+" or "." alone converts nothing.
  if (digits == 0) {
    // Nothing converts: 0.0, and only the empty token counts as read.
    *value = 0.0;
    return *token == '\0' ? kTokenRead : kBadToken;
  }
  // An exponent is taken only when a digit follows it. In "2e+" the scan stops before the "e", the
  // value 2 is stored and the token is refused.
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (isDigit(*q)) {
      while (isDigit(*q)) ++q;
      p = q;
    }
  }
  *value = convertDecimal(start, p);
  // Trailing text, trailing blanks included, makes the token bad, though the converted value is
  // still stored.
  return *p == '\0' ? kTokenRead : kBadToken;
}

std::int32_t convertInt(const char* token, std::int32_t* value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  const char* p = token;
  while (isBlank(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isDigit(*p)) {
    *value = 0;
    return *token == '\0' ? kTokenRead : kBadToken;
  }
  // A 32-bit conversion that saturates, as the host platform's strtol does.
  std::int64_t magnitude = 0;
  while (isDigit(*p)) {
    // Digits stop accumulating once the magnitude passes 2147483648, so the 64-bit product cannot
    // overflow however many digits follow.
    if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  std::int64_t v = negative ? -magnitude : magnitude;
  if (v > kMax) v = kMax;
  if (v < kMin) v = kMin;
  *value = static_cast<std::int32_t>(v);
  // The saturation values are refused even when written exactly: "2147483647" stores that value
  // and returns -1.
  if (*p != '\0' || v == kMax || v == kMin) return kBadToken;
  return kTokenRead;
}

std::int32_t readDoubleArgument(CommandChannel& ch, double* value) {
  // The command words were already copied out of this buffer, so overwriting the token here leaves
  // them unchanged.
  char* token = tokenBuffers().command;
  std::int32_t result = readToken(ch, token, kTokenBufferSize);
  if (result != kTokenRead) return result;
  return convertDouble(token, value);
}

std::int32_t readIntArgument(CommandChannel& ch, std::int32_t* value) {
  char* token = tokenBuffers().command;
  std::int32_t result = readToken(ch, token, kTokenBufferSize);
  if (result != kTokenRead) return result;
  return convertInt(token, value);
}

std::int32_t writeReplyLine(CommandChannel& ch, const char* text) {
  if (text == nullptr) text = "";
  switch (ch.outputMode) {
    case 1:
      std::fputs(text, stdout);
      std::fputc('\n', stdout);
      // Standard output is flushed after each line; a stream given in mode 2 is not.
      std::fflush(stdout);
      return 1;
    case 2:
      if (ch.outputStream == nullptr) return -1;
      std::fputs(text, ch.outputStream);
      std::fputc('\n', ch.outputStream);
      return 1;
    case 3: {
      // Never past the buffer: a line that does not fit is cut and loses its
      // line feed; the terminator always stays inside.
      if (ch.replyBuffer == nullptr || ch.replyCapacity < 1) return -1;
      // limit keeps the last byte for the terminator. With capacity 8 and position 5, "abc" writes
      // "ab" at 5 and 6, no line feed fits, the terminator goes at 7, and the result is still 1.
      std::int32_t limit = ch.replyCapacity - 1;
      std::int32_t pos = ch.replyPosition;
      // The position is clamped to the limit so that the writes below stay inside the buffer.
      if (pos > limit) pos = limit;
      while (*text != '\0' && pos < limit) ch.replyBuffer[pos++] = *text++;
      if (pos < limit) ch.replyBuffer[pos++] = '\n';
      ch.replyBuffer[pos] = '\0';
      ch.replyPosition = pos;
      return 1;
    }
    default:
      return -1;
  }
}

std::int32_t replyMark(const CommandChannel& ch) {
  // In the other modes the mark is 0, which gives rewindReply nothing to take back.
  return ch.outputMode == 3 ? ch.replyPosition : 0;
}

void rewindReply(CommandChannel& ch, std::int32_t mark) {
  if (ch.outputMode != 3 || ch.replyBuffer == nullptr || ch.replyCapacity < 1) return;
  // Only a mark before the current position moves it back; an equal or later mark changes nothing.
  if (mark < 0 || mark >= ch.replyPosition) return;
  ch.replyPosition = mark;
  ch.replyBuffer[mark] = '\0';
}

std::int32_t writeReplyInt(CommandChannel& ch, std::int32_t value) {
  char text[numfmt::kMaxFormatted];
  numfmt::formatInt(text, value);
  return writeReplyLine(ch, text);
}

std::int32_t writeReplyDouble(CommandChannel& ch, double value) {
  char text[numfmt::kMaxFormatted];
  numfmt::formatReply(text, value);
  return writeReplyLine(ch, text);
}

// Writes straight to standard output whatever the channel's output mode is.
void printToStdout(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

}  // namespace kinetra
