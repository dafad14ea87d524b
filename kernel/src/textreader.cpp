#include "textreader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "datafiles.h"
#include "datafiles_stream.h"
#include "numparse.h"
#include "platform/file.h"

namespace kinetra {
namespace {

// A token the lexer has already recognised but not yet handed out: numbers
// and identifiers may end on a character that forms a token of its own.
struct PendingToken {
  std::int32_t kind = kTokenCharacter;
  std::int32_t code = 0;
};

// The reading state of one open source file.
struct ReaderState {
  std::string fileName;
  std::FILE* stream = nullptr;
  int line = 1;
  std::int64_t lineStart = 0;     // offset of the current line's first character
  int lookahead = EOF;
  std::int64_t lookaheadPos = 0;  // offset of the look-ahead character
  std::int64_t rawPos = 0;        // offset of the next byte to read from the stream
  std::int64_t size = 0;
  SourceToken token;
  PendingToken pending[2];
  int pendingRead = 0;
  int pendingCount = 0;
};

ReaderState g_active;
std::vector<ReaderState> g_enclosing;  // enclosing files, oldest first
int g_openCount = 0;

std::FILE* g_messageStream = nullptr;  // null: standard error
std::string g_messageFile;
bool g_messageWritten = false;     // a whole message reached the file
std::int64_t g_messageBytes = 0;   // bytes of the whole messages in the file

char g_lineText[kMaxLineText + 1];

// The message file takes no more (a full disk, a file-size limit): it keeps
// the whole messages that reached it, or goes as at the last close when none
// did, and the rest of this reading's messages go to standard error, as when
// the file cannot be opened.
void abandonMessageFile() {
  std::fclose(g_messageStream);
  g_messageStream = nullptr;
  std::error_code ignored;
  if (g_messageWritten) {
    std::filesystem::resize_file(g_messageFile, static_cast<std::uintmax_t>(g_messageBytes),
                                 ignored);
  } else {
    std::filesystem::remove(g_messageFile, ignored);
  }
  std::fprintf(stderr, "ERROR: Cannot write message file \"%s\"\n", g_messageFile.c_str());
  std::fputs("Messages will be written to standard error\n", stderr);
  g_messageFile.clear();
}

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Reads one character of the stream; a carriage return directly followed by a
// line feed reads as one line end.
int rawGet(ReaderState& s) {
  int c = std::getc(s.stream);
  if (c == EOF) return EOF;
  ++s.rawPos;
  if (c == '\r') {
    int d = std::getc(s.stream);
    if (d == '\n') {
      ++s.rawPos;
      return '\n';
    }
    if (d != EOF) std::ungetc(d, s.stream);
  }
  return c;
}

// Consumes the look-ahead character and reads the next one.
void advance() {
  g_active.lookaheadPos = g_active.rawPos;
  g_active.lookahead = g_active.stream != nullptr ? rawGet(g_active) : EOF;
}

void queue(std::int32_t kind, std::int32_t code) {
  ReaderState& s = g_active;
  if (s.pendingCount < 2) s.pending[s.pendingCount++] = PendingToken{kind, code};
}

// Collects a token text, cutting it at kMaxTokenText characters; `cut`
// records that characters were dropped.
struct TextBuilder {
  char* out;
  std::size_t length = 0;
  bool cut = false;
  explicit TextBuilder(char* buffer) : out(buffer) {}
  void push(char c) {
    if (length < kMaxTokenText) {
      out[length++] = c;
    } else {
      cut = true;
    }
  }
  void finish() { out[length] = '\0'; }
};

void makeCharacter(SourceToken& t, std::int32_t code) {
  t.kind = kTokenCharacter;
  t.code = code;
  t.text[0] = '\0';
  t.realValue = 0.0;
  t.integerValue = 0;
}

void readString(SourceToken& t) {
  TextBuilder b(t.text);
  for (;;) {
    int c = g_active.lookahead;
    if (c == '"') {
      advance();
      break;
    }
    if (c == '\n' || c == EOF) {
      writeScannerMessage("**LEX  string must end on this line, \" expected\n", kMessageError);
      break;
    }
    b.push(static_cast<char>(c));
    advance();
  }
  b.finish();
  t.kind = kTokenString;
  t.code = 0;
  t.realValue = 0.0;
  t.integerValue = 0;
}

void readIdentifier(SourceToken& t) {
  TextBuilder b(t.text);
  for (;;) {
    int c = g_active.lookahead;
    if (isLetter(c)) {
      b.push(static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c));
      advance();
    } else if (isDigit(c)) {
      b.push(static_cast<char>(c));
      advance();
    } else if (c == '_') {
      advance();
      if (isLetter(g_active.lookahead) || isDigit(g_active.lookahead)) {
        b.push('_');
      } else {
        queue(kTokenCharacter, '_');
        break;
      }
    } else {
      break;
    }
  }
  b.finish();
  t.kind = kTokenIdentifier;
  t.code = 0;
  t.realValue = 0.0;
  t.integerValue = 0;
}

// Digits with single underscores between them (dropped). Returns true when an
// underscore not followed by a digit ended the run (it is queued then).
bool readDigits(TextBuilder& b) {
  for (;;) {
    int c = g_active.lookahead;
    if (isDigit(c)) {
      b.push(static_cast<char>(c));
      advance();
    } else if (c == '_') {
      advance();
      if (!isDigit(g_active.lookahead)) {
        queue(kTokenCharacter, '_');
        return true;
      }
    } else {
      return false;
    }
  }
}

// An optional exponent: 'e' or 'E', an optional sign, digits; stored as 'E',
// sign, digits. Without digits the letter and the sign become tokens of their own.
void readExponent(TextBuilder& b) {
  int c = g_active.lookahead;
  if (c != 'e' && c != 'E') return;
  advance();
  int sign = 0;
  if (g_active.lookahead == '+' || g_active.lookahead == '-') {
    sign = g_active.lookahead;
    advance();
  }
  if (isDigit(g_active.lookahead)) {
    b.push('E');
    if (sign != 0) b.push(static_cast<char>(sign));
    readDigits(b);
  } else {
    queue(kTokenIdentifier, 0);
    if (sign != 0) queue(kTokenCharacter, sign);
  }
}

std::int32_t truncateToInt32(double v) {
  if (!(v > -2147483649.0)) return std::numeric_limits<std::int32_t>::min();
  if (!(v < 2147483648.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

void readNumber(SourceToken& t) {
  TextBuilder b(t.text);
  bool real = false;
  bool ended = readDigits(b);
  if (!ended) {
    if (g_active.lookahead == '.') {
      advance();
      if (g_active.lookahead == '.') {
        advance();
        queue(kTokenCharacter, kCodeRange);
      } else if (isDigit(g_active.lookahead)) {
        real = true;
        b.push('.');
        if (!readDigits(b)) readExponent(b);
      } else {
        queue(kTokenCharacter, '.');
      }
    } else {
      readExponent(b);
    }
  }
  b.finish();
  if (b.cut) {
    // A cut number text would convert to another value (a lost exponent or
    // digits): the number is refused. It has been consumed whole, so the
    // tokens behind it stay in place.
    makeCharacter(t, kCodeUnknown);
    writeScannerMessage("**LEX  number too long\n", kMessageError);
    return;
  }
  t.code = 0;
  t.realValue = convertDecimal(t.text, t.text + b.length);
  if (real) {
    t.kind = kTokenReal;
    t.integerValue = 0;
  } else {
    t.kind = kTokenInteger;
    t.integerValue = truncateToInt32(t.realValue);
  }
}

// Characters that stand for themselves as character tokens.
bool isSingleCharacterToken(int c) {
  switch (c) {
    case '\n': case '`': case '!': case '#': case '$': case '%': case '&': case '(':
    case ')': case '+': case ',': case ';': case '?': case '@': case '[': case '\\':
    case ']': case '^': case '_': case '{': case '|': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// A character that may pair with the next one: the pair's code when `second`
// follows, else the character itself.
void pairOrSingle(SourceToken& t, int first, int second, std::int32_t pairCode) {
  advance();
  if (g_active.lookahead == second) {
    advance();
    makeCharacter(t, pairCode);
  } else {
    makeCharacter(t, first);
  }
}

ReaderState* stateAt(int level) {
  if (level < 1 || level > g_openCount) return nullptr;
  if (level == g_openCount) return &g_active;
  return &g_enclosing[static_cast<std::size_t>(level - 1)];
}

void lineError(const char* what, const std::string& fileName) {
  std::string text = what;
  text += " \"";
  text += fileName;
  text += "\"\n";
  writeScannerMessage(text.c_str(), kMessageError);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string messageFileNameFor(const std::string& path) {
  std::size_t nameStart = path.find_last_of("/\\");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::size_t dot = path.find('.', nameStart);
  std::string name = dot == std::string::npos ? path + "." : path.substr(0, dot + 1);
  name += "lst";
  return name == path ? std::string() : name;
}

int SCopen(const char* path) {
  if (path == nullptr || std::strlen(path) > kMaxSourcePath) return 0;
  // Only a regular file is read: a folder, a pipe or a device is refused
  // before its message file is made.
  std::FILE* stream = platform::openRegularFile(path, "rb");
  if (stream == nullptr) return 0;
  std::int64_t size = fileio::size(stream);

  if (g_openCount > 0) {
    g_enclosing.push_back(std::move(g_active));
  } else {
    g_messageStream = nullptr;
    g_messageFile.clear();
    std::string name = messageFileNameFor(path);
    // Never make the source itself the message file: that would truncate it.
    // Nor a file that the kernel writes or that is mapped into the process
    // (a result file, a library): such a name is taken, and the messages go
    // to standard error.
    if (!name.empty() && !sameFile(path, name)) {
      std::FILE* messages = platform::openRegularFile(name.c_str(), "wb", fileInUse);
      if (messages != nullptr) {
        g_messageStream = messages;
        g_messageFile = name;
      } else {
        std::fprintf(stderr, "ERROR: Cannot open message file \"%s\"\n", name.c_str());
        std::fputs("Messages will be written to standard error\n", stderr);
      }
    }
    g_messageWritten = false;
    g_messageBytes = 0;
  }

  g_active = ReaderState{};
  g_active.fileName = path;
  g_active.stream = stream;
  g_active.size = size < 0 ? std::numeric_limits<std::int64_t>::max() : size;
  advance();
  ++g_openCount;
  return 1;
}

int SCclose() {
  if (g_openCount == 0) return 0;
  int result = std::fclose(g_active.stream) == 0 ? 1 : 0;
  g_active.stream = nullptr;
  --g_openCount;
  if (g_openCount > 0) {
    g_active = std::move(g_enclosing.back());
    g_enclosing.pop_back();
    return result;
  }
  if (g_messageStream != nullptr) {
    if (std::fclose(g_messageStream) != 0) {
      std::fputs("Cannot close session file\n", stderr);
    } else if (!g_messageWritten) {
      std::remove(g_messageFile.c_str());
    }
  }
  g_messageStream = nullptr;
  g_messageFile.clear();
  g_active = ReaderState{};
  return result;
}

int SCeof() { return g_active.lookahead == EOF ? 1 : 0; }

int SCopenCount() { return g_openCount; }

std::int64_t SCsize() { return g_openCount > 0 ? g_active.size : 0; }

const char* SCmessageFile() { return g_messageFile.c_str(); }

const char* SCline(int level) {
  g_lineText[0] = '\0';
  ReaderState* s = stateAt(level);
  if (s == nullptr) {
    writeScannerMessage("SCline() failed, less files opened\n", kMessageError);
    return g_lineText;
  }
  if (s->stream == nullptr) return g_lineText;
  if (fileio::seek(s->stream, s->lineStart) != 0) {
    lineError("Can't read current line in file", s->fileName);
    return g_lineText;
  }
  std::size_t n = 0;
  while (n < kMaxLineText) {
    int c = std::getc(s->stream);
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      int d = std::getc(s->stream);
      if (d == '\n') break;
      if (d != EOF) std::ungetc(d, s->stream);
    }
    g_lineText[n++] = static_cast<char>(c);
  }
  g_lineText[n] = '\0';
  if (fileio::seek(s->stream, s->rawPos) != 0) {
    lineError("Can't restore file pointer after reading of current line in file", s->fileName);
  }
  return g_lineText;
}

int SCline_number(int level) {
  ReaderState* s = stateAt(level);
  if (s == nullptr) {
    writeScannerMessage("SCline_number() failed, less files opened\n", kMessageError);
    return 0;
  }
  return s->line;
}

const SourceToken& currentSourceToken() { return g_active.token; }

void lexNextToken() {
  ReaderState& s = g_active;
  SourceToken& t = s.token;
  if (g_openCount == 0) {
    makeCharacter(t, kCodeEndOfFile);
    return;
  }
  if (s.pendingRead < s.pendingCount) {
    PendingToken p = s.pending[s.pendingRead++];
    if (s.pendingRead == s.pendingCount) s.pendingRead = s.pendingCount = 0;
    if (p.kind == kTokenIdentifier) {
      t.kind = kTokenIdentifier;
      std::strcpy(t.text, "E");
      t.code = 0;
      t.realValue = 0.0;
      t.integerValue = 0;
    } else if (p.kind == kTokenString) {
      readString(t);
    } else {
      makeCharacter(t, p.code);
    }
    return;
  }
  if (t.kind == kTokenCharacter && t.code == kCodeLineEnd) {
    ++s.line;
    s.lineStart = s.lookaheadPos;
  }
  for (;;) {
    while (s.lookahead == ' ' || s.lookahead == '\t') advance();
    int c = s.lookahead;
    if (isLetter(c)) {
      readIdentifier(t);
      return;
    }
    if (isDigit(c)) {
      readNumber(t);
      return;
    }
    if (c == EOF) {
      makeCharacter(t, kCodeEndOfFile);
      return;
    }
    if (isSingleCharacterToken(c)) {
      advance();
      makeCharacter(t, c);
      return;
    }
    switch (c) {
      case '"':
        advance();
        readString(t);
        return;
      case '*':
        pairOrSingle(t, '*', '*', kCodePower);
        return;
      case '.':
        pairOrSingle(t, '.', '.', kCodeRange);
        return;
      case '/':
        pairOrSingle(t, '/', '=', kCodeNotEqual);
        return;
      case ':':
        pairOrSingle(t, ':', '=', kCodeAssign);
        return;
      case '<':
        pairOrSingle(t, '<', '=', kCodeLessEqual);
        return;
      case '=':
        pairOrSingle(t, '=', '>', kCodeArrow);
        return;
      case '>':
        pairOrSingle(t, '>', '=', kCodeGreaterEqual);
        return;
      case '-':
        advance();
        if (s.lookahead != '-') {
          makeCharacter(t, '-');
          return;
        }
        // A comment: skip to the line end, which is the next token.
        while (s.lookahead != '\n' && s.lookahead != EOF) advance();
        continue;
      case '\'':
        advance();
        makeCharacter(t, '\'');
        if (s.lookahead == '"') {
          advance();
          if (s.lookahead == '\'') {
            advance();
            queue(kTokenCharacter, '"');
            queue(kTokenCharacter, '\'');
          } else {
            queue(kTokenString, 0);
          }
        }
        return;
      default:
        advance();
        makeCharacter(t, kCodeUnknown);
        writeScannerMessage("**LEX  unknown character\n", kMessageError);
        return;
    }
  }
}

void writeScannerMessage(const char* text, int kind) {
  static const char* const kPrefixes[] = {"ERROR: ", "WARNING: ", "COMMENT: ", "MESSAGE: ", ""};
  const char* prefix = kind >= 0 && kind <= 4 ? kPrefixes[kind] : "??? ";
  if (text == nullptr) text = "";
  if (g_messageStream != nullptr) {
    const std::size_t bytes = std::strlen(prefix) + std::strlen(text);
    if (std::fputs(prefix, g_messageStream) >= 0 && std::fputs(text, g_messageStream) >= 0 &&
        std::fflush(g_messageStream) == 0) {
      g_messageWritten = true;
      g_messageBytes += static_cast<std::int64_t>(bytes);
      return;
    }
    abandonMessageFile();
  }
  std::fputs(prefix, stderr);
  std::fputs(text, stderr);
  std::fflush(stderr);
}

const char* expectStringToken(const char* message) {
  if (g_active.token.kind == kTokenString) return g_active.token.text;
  writeScannerMessage(message, kMessageError);
  return "";
}

double expectRealToken(const char* message) {
  if (g_active.token.kind == kTokenReal) return g_active.token.realValue;
  writeScannerMessage(message, kMessageError);
  return 0.0;
}

std::int32_t expectIntegerToken(const char* message) {
  if (g_active.token.kind == kTokenInteger) return g_active.token.integerValue;
  writeScannerMessage(message, kMessageError);
  return 0;
}

std::int32_t expectSymbolToken(const char* message) {
  if (g_active.token.kind == kTokenCharacter) return g_active.token.code;
  writeScannerMessage(message, kMessageError);
  return -1;
}

}  // namespace kinetra
