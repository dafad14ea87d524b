// The command channel of a Simulator: where commands and their arguments are
// read from (as tokens) and where reply lines go.
//
// Input modes: 1 standard input, 2 a stream, 3 a text whose tokens are
// separated by "#". Output modes: 1 standard output, 2 a stream, 3 a reply
// buffer of the host's. Mode 0 (neither chosen yet) reads no token and writes
// nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace kinetra {

using CommandWord = std::array<char, 5>;  // up to four characters and a terminator

struct CommandChannel {
  std::int32_t inputMode = 0;
  std::FILE* inputStream = nullptr;
  const char* inputText = nullptr;    // host's text, used in place
  const char* inputCursor = nullptr;  // next unread character of inputText
  std::int32_t outputMode = 0;
  std::FILE* outputStream = nullptr;
  char* replyBuffer = nullptr;  // host's buffer, written in place
  std::int32_t replyCapacity = 0;  // terminator included
  std::int32_t replyPosition = 0;  // bytes written since the buffer was set
  std::vector<CommandWord> words;  // command words of the last command token
  std::int32_t wordCount = 0;
};

// Results of the token readers.
constexpr std::int32_t kTokenRead = 1;
constexpr std::int32_t kNoToken = 0;
// A token that is not a number, or one longer than its buffer (consumed whole
// and refused).
constexpr std::int32_t kBadToken = -1;

std::unique_ptr<CommandChannel> createCommandChannel(std::int32_t wordCount);

// Mode 1: standard input; 2: the stream `argument` (a FILE*); 3: the text
// `argument`. Any other mode changes nothing.
void setChannelInput(CommandChannel& ch, std::int32_t mode, void* argument);

// Mode 1: standard output; 2: the stream `a` (a FILE*); 3: buffer `a` with
// capacity `b`, position 0. Any other mode changes nothing.
void setChannelOutput(CommandChannel& ch, std::int32_t mode, void* a, std::int32_t b);

// Reads the next token into `dest` (capacity bytes, terminator included).
// 1 read; 0 no further token; -1 the token did not fit (it is consumed whole
// and `dest` holds an empty text).
std::int32_t readToken(CommandChannel& ch, char* dest, std::size_t capacity);

// Reads the command token into the command token buffer and splits it into
// the channel's command words: word k takes characters 5k to 5k+3 in lower
// case. Result as readToken; an overlong token leaves every word empty.
std::int32_t readCommandWords(CommandChannel& ch);

// Number arguments (through the command token buffer). 1 read; 0 no token;
// -1 not a number (the value converted so far is stored) or too long.
std::int32_t readDoubleArgument(CommandChannel& ch, double* value);
// As above; also -1 at the saturation values -2147483648 and 2147483647.
std::int32_t readIntArgument(CommandChannel& ch, std::int32_t* value);

// Conversions behind the number readers, on a whole token.
std::int32_t convertDouble(const char* token, double* value);
std::int32_t convertInt(const char* token, std::int32_t* value);

// Reply lines. 1 written; -1 no output mode set (or, in mode 3, no usable
// buffer).
std::int32_t writeReplyLine(CommandChannel& ch, const char* text);
std::int32_t writeReplyInt(CommandChannel& ch, std::int32_t value);   // "%d"
std::int32_t writeReplyDouble(CommandChannel& ch, double value);      // "%.16e", 3-digit exponent

// Where the reply stands now, and taking back what was written since: in
// output mode 3 the host's buffer holds again what it held at the mark; a
// stream keeps what it was given.
std::int32_t replyMark(const CommandChannel& ch);
void rewindReply(CommandChannel& ch, std::int32_t mark);

// Formatted output to standard output.
void printToStdout(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kinetra
