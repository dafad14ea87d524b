#include "asciiio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "numfmt.h"
#include "platform/file.h"
#include "textreader.h"

namespace kinetra {
namespace {

// ---------------------------------------------------------------- writer
//
// Writes go to the system without a stream buffer (platform::OutputFile), at
// the position the record keeps: the file's start piece by piece as it is
// written, rows when they are handed over (handOverAsciiIoRows, the end of
// the block, the close, or a full room of held rows; a row too long for the
// room at once). So a write the system does not take whole (a full disk, a
// file-size limit) fails at the call that made it, and the file holds
// exactly what the writes that succeeded put there: rows that do not reach
// the system whole are taken out again, and the file then ends as a closed
// data block, on whole rows, with their count.

constexpr int kInfoField = 69;
// Bytes of rows held before they are handed over by themselves.
constexpr std::size_t kHeldRows = 1 << 16;
// Room for one INFO block: three texts of at most kMaxInfoText characters,
// each padded to the field and framed.
constexpr std::size_t kInfoBlockSize = 64 + 3 * (kMaxInfoText + kInfoField + 16);

// Hands `n` bytes to the system at the end position; true when it took them
// all. What it took stays in the file.
bool append(DataFileRecord& rec, const char* data, std::size_t n) {
  const std::size_t done = rec.stream.writeAt(rec.endPosition, data, n);
  rec.endPosition += static_cast<std::int64_t>(done);
  rec.length = std::max(rec.length, rec.endPosition);
  return done == n;
}

// A piece of the file's start (header line, comment, counts, INFO blocks,
// the first line of the data block). Once a piece has not reached the
// system the start is incomplete, and nothing more is written: rows behind
// a cut start make a file that no reader takes. Nor is such a file left,
// announcing rows it never gets: it is closed and removed, and the record
// stays, refusing every later write, until it is closed.
std::int32_t writeStart(DataFileRecord& rec, const char* data, std::size_t n) {
  if (!rec.stream.isOpen() || rec.startIncomplete) return kFileWriteFailed;
  rec.pendingEndPosition = 0;
  if (!append(rec, data, n)) {
    rec.startIncomplete = true;
    rec.stream.close();
    platform::removeFileOf(rec.path.c_str(), rec.identity);
    return kFileWriteFailed;
  }
  return kFileOk;
}

std::size_t appendText(char* out, std::size_t used, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out + used, text, n);
  return used + n;
}

// "%<width>d" into out (at least numfmt::kMaxFormatted bytes); returns the length.
std::size_t formatIntWidth(char* out, std::int64_t value, std::size_t width) {
  char digits[numfmt::kMaxFormatted];
  std::size_t n = numfmt::formatInt(digits, value);
  std::size_t pad = n < width ? width - n : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, digits, n);
  return pad + n;
}

// Texts are written unescaped, so a double quote or a line end would end them
// early for the reader: the text is cut there (and at `maxLength`).
std::size_t writableLength(const char* text, std::size_t maxLength) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (n < maxLength && text[n] != '\0' && text[n] != '"' && text[n] != '\n' && text[n] != '\r') {
    ++n;
  }
  return n;
}

// Cuts the file back to `length` where it holds more.
void cutTo(DataFileRecord& rec, std::int64_t length) {
  if (rec.length > length && rec.stream.truncate(length)) rec.length = length;
}

// Writes "];" at the end position and patches the value count, leaving the
// end position in front of the "];" so that a later row overwrites it. Where
// the "];" finds no room, the file ends behind the last whole row.
std::int32_t closeDataBlock(DataFileRecord& rec) {
  const std::int64_t position = rec.endPosition;
  bool ok = true;
  const std::size_t done = rec.stream.writeAt(position, "];", 2);
  rec.length = std::max(rec.length, position + static_cast<std::int64_t>(done));
  if (done == 2) {
    rec.pendingEndPosition = position;
  } else {
    ok = false;
    rec.pendingEndPosition = 0;
    cutTo(rec, position);
  }
  if (rec.countPosition > 0) {
    // In place, in its ten characters: this needs no room on the disk.
    char field[numfmt::kMaxFormatted];
    const std::size_t n = formatIntWidth(field, rec.rowCount, 10);
    if (rec.stream.writeAt(rec.countPosition, field, n) != n) ok = false;
  }
  return ok ? kFileOk : kFileWriteFailed;
}

// A row that did not reach the system whole: the file is cut back to where
// the row began and the data block closed there, so it keeps whole rows
// only, ends with "];" (where the system has room for it) and counts the
// rows it holds; the next row is written at the same place.
std::int32_t loseRow(DataFileRecord& rec, std::int64_t rowStart) {
  rec.endPosition = rowStart;
  rec.pendingEndPosition = 0;
  cutTo(rec, rowStart);
  closeDataBlock(rec);
  return kFileWriteFailed;
}

// Hands the rows held to the system in one write, where a pending "];"
// stands. The rows that did not reach it whole are taken out again as
// loseRow takes out one (the rows that did stay, and are counted).
std::int32_t handOver(DataFileRecord& rec) {
  if (rec.rows.empty()) return kFileOk;
  const std::int64_t start = rec.endPosition;
  rec.pendingEndPosition = 0;
  const std::size_t size = rec.rows.size();
  const std::size_t done = rec.stream.writeAt(start, rec.rows.data(), size);
  rec.length = std::max(rec.length, start + static_cast<std::int64_t>(done));
  std::size_t whole = size;
  std::int32_t lost = 0;
  if (done < size) {
    whole = 0;
    std::int32_t kept = 0;
    for (std::size_t i = 0; i < done; ++i) {
      if (rec.rows[i] == '\n') {
        whole = i + 1;
        ++kept;
      }
    }
    lost = rec.rowsHeld - kept;
  }
  rec.rows.clear();
  rec.rowsHeld = 0;
  if (lost > 0 || whole < size) {
    rec.rowCount -= std::min(lost, rec.rowCount);
    return loseRow(rec, start + static_cast<std::int64_t>(whole));
  }
  rec.endPosition = start + static_cast<std::int64_t>(size);
  // Rows shorter than the "];" they replaced leave none of it behind.
  cutTo(rec, rec.endPosition);
  return kFileOk;
}

// ---------------------------------------------------------------- reader

bool g_readerOpen = false;
std::int32_t g_channelCount = 0;
std::int32_t g_valueCount = 0;

// A keyword read as a number, for comparison with number tokens. Only a
// keyword that is a number can match one: a word keyword (read as 0 by a plain
// atof) would otherwise match every 0 in the file, such as the value count of
// a file without rows, and the search would stop there.
bool keywordAsNumber(const char* keyword, double& value) {
  const char* p = keyword;
  if (*p == '+') ++p;
  const char* end = p + std::strlen(p);
  auto res = std::from_chars(p, end, value, std::chars_format::general);
  return res.ec == std::errc() && res.ptr == end;
}

std::int32_t operatorCode(const char* keyword) {
  static const struct {
    const char* text;
    std::int32_t code;
  } kOperators[] = {{"/=", kCodeNotEqual}, {">=", kCodeGreaterEqual}, {"<=", kCodeLessEqual},
                    {":=", kCodeAssign},   {"=>", kCodeArrow},        {"..", kCodeRange},
                    {"**", kCodePower}};
  for (const auto& op : kOperators) {
    if (std::strcmp(op.text, keyword) == 0) return op.code;
  }
  return 0;
}

bool equalsUpperCase(const char* text, const char* keyword) {
  for (; *keyword != '\0'; ++text, ++keyword) {
    char k = *keyword;
    if (k >= 'a' && k <= 'z') k = static_cast<char>(k - 'a' + 'A');
    if (*text != k) return false;
  }
  return *text == '\0';
}

// 0 no match, 3 a match, 1 a match of a two-character operator keyword.
int matchKeyword(const char* keyword) {
  const SourceToken& t = currentSourceToken();
  switch (t.kind) {
    case kTokenIdentifier:
      return equalsUpperCase(t.text, keyword) ? 3 : 0;
    case kTokenString:
      return std::strcmp(t.text, keyword) == 0 ? 3 : 0;
    case kTokenReal:
    case kTokenInteger: {
      double value = 0.0;
      if (!keywordAsNumber(keyword, value)) return 0;
      if (t.kind == kTokenReal) return t.realValue == value ? 3 : 0;
      return static_cast<double>(t.integerValue) == std::trunc(value) ? 3 : 0;
    }
    case kTokenCharacter: {
      std::size_t n = std::strlen(keyword);
      if (n == 1) return t.code == static_cast<unsigned char>(keyword[0]) ? 3 : 0;
      if (n == 2) {
        std::int32_t code = operatorCode(keyword);
        return code != 0 && t.code == code ? 1 : 0;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// The search shared by both keyword searches; writes no message.
int search(const char* keyword, const char* breakKey) {
  for (;;) {
    int m = matchKeyword(keyword);
    if (m != 0) return m;
    if (breakKey != nullptr && matchKeyword(breakKey) != 0) return 2;
    if (SCeof()) return 0;
    lexNextToken();
    if (SCeof()) return 0;
  }
}

bool isEndOfFileToken() {
  const SourceToken& t = currentSourceToken();
  return t.kind == kTokenCharacter && t.code == kCodeEndOfFile;
}

// The "]" that closes the data block stands where a value was expected.
bool isEndOfDataToken() {
  const SourceToken& t = currentSourceToken();
  return t.kind == kTokenCharacter && t.code == ']';
}

void copyBounded(char* out, const char* text) {
  std::size_t n = std::min(std::strlen(text), kMaxInfoText);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// One of the three texts of an INFO block: search the apostrophe in front of
// it, then take the next token.
bool readInfoText(char* out) {
  if (findKeyword("'") == 0) return false;
  lexNextToken();
  copyBounded(out, expectStringToken(""));
  return true;
}

}  // namespace

// ---------------------------------------------------------------- writer

std::int32_t createAsciiIoFile(const char* path, std::int32_t* handle) {
  if (handle == nullptr || path == nullptr) return kFileNotOpen;
  // A file that is open under another handle (by this or another path), or a
  // file mapped into the process (a library), is left as it is: two writers
  // would mix their rows in it, and a library cut short under its mapping
  // ends the process.
  platform::OutputFile file;
  platform::FileIdentity identity;
  if (!file.open(path, fileInUse) || !file.identity(identity)) return kFileNotOpen;
  if (!file.truncate(0)) return kFileNotOpen;
  const std::int32_t h = registerDataFile(std::move(file), identity, path);
  if (h == 0) return kFileNotOpen;
  *handle = h;
  DataFileRecord& rec = *findDataFile(h);
  try {
    rec.rows.reserve(kHeldRows);
  } catch (const std::bad_alloc&) {
    // Without room to hold rows, each goes to the system as it is written.
  }
  static constexpr char kHeader[] = "% ASCII_IO Format --\n\n";
  if (writeStart(rec, kHeader, sizeof kHeader - 1) != kFileOk) return kFileWriteFailed;
  rec.channelCounter = 0;
  return kFileOk;
}

std::int32_t writeAsciiIoComment(std::int32_t handle, const char* text) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  const std::size_t n = writableLength(text, static_cast<std::size_t>(-1));
  static constexpr char kOpen[] = "COMMENT :\"";
  static constexpr char kClose[] = "\"\n\n";
  std::int32_t r = writeStart(*rec, kOpen, sizeof kOpen - 1);
  if (r == kFileOk && n > 0) r = writeStart(*rec, text, n);
  if (r == kFileOk) r = writeStart(*rec, kClose, sizeof kClose - 1);
  return r;
}

std::int32_t writeAsciiIoCounts(std::int32_t handle, std::int32_t channelCount,
                                std::int32_t expectedValueCount) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  char text[128];
  std::size_t used = appendText(text, 0, "NUMBER_OF_CHANNELS = ");
  used += formatIntWidth(text + used, channelCount, 10);
  used = appendText(text, used, ";\nNUMBER_OF_VALUES   = ");
  const std::int64_t countOffset = static_cast<std::int64_t>(used);
  // The field is patched in place with the rows written, so it must stay ten
  // characters wide.
  used += formatIntWidth(text + used, std::max<std::int32_t>(expectedValueCount, -999999999), 10);
  used = appendText(text, used, ";\n\n");
  const std::int64_t start = rec->endPosition;
  const std::int32_t r = writeStart(*rec, text, used);
  if (r == kFileOk) rec->countPosition = start + countOffset;
  return r;
}

std::int32_t writeAsciiIoInfo(std::int32_t handle, const char* path, const char* name,
                              const char* unit) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  char block[kInfoBlockSize];
  std::size_t used = appendText(block, 0, "INFO (");
  used += formatIntWidth(block + used, static_cast<std::int64_t>(rec->channelCounter) + 1, 2);
  used = appendText(block, used, ",:) = [\n");
  const char* texts[3] = {path, name, unit};
  for (int i = 0; i < 3; ++i) {
    const std::size_t n = writableLength(texts[i], kMaxInfoText);
    used = appendText(block, used, "' \"");
    if (n > 0) std::memcpy(block + used, texts[i], n);
    used += n;
    block[used++] = '"';
    if (n + 2 < kInfoField) {
      std::memset(block + used, ' ', kInfoField - (n + 2));
      used += kInfoField - (n + 2);
    }
    used = appendText(block, used, i < 2 ? "' ...\n" : "'];\n\n");
  }
  const std::int32_t r = writeStart(*rec, block, used);
  if (r == kFileOk) rec->channelCounter += 1;
  return r;
}

std::int32_t beginAsciiIoData(std::int32_t handle) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  static constexpr char kBegin[] = "DATA = [\n";
  return writeStart(*rec, kBegin, sizeof kBegin - 1);
}

std::int32_t writeAsciiIoRow(std::int32_t handle, std::int32_t valueCount, const double* values) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  if (valueCount < 0 || (valueCount > 0 && values == nullptr)) return kFileBadArgument;
  if (!rec->stream.isOpen() || rec->startIncomplete) return kFileWriteFailed;
  // Values are formatted into a local buffer. A row that fits it is held
  // with the rows before it (handed over when the room for held rows runs
  // out); a longer one goes to the system at once, in pieces, behind them.
  char buffer[4096];
  std::size_t used = 0;
  const std::size_t most =
      static_cast<std::size_t>(valueCount) * (numfmt::kMaxFormatted + 1) + 1;
  if (most <= sizeof buffer && most <= rec->rows.capacity()) {
    for (std::int32_t i = 0; i < valueCount; ++i) {
      used += numfmt::formatData(buffer + used, values[i]);
      buffer[used++] = ' ';
    }
    buffer[used++] = '\n';
    if (rec->rows.size() + used > rec->rows.capacity() && handOver(*rec) != kFileOk) {
      return kFileWriteFailed;
    }
    rec->rows.insert(rec->rows.end(), buffer, buffer + used);  // within its capacity
    rec->rowsHeld += 1;
  } else {
    if (handOver(*rec) != kFileOk) return kFileWriteFailed;
    // The row goes where a pending "];" stands, over it.
    const std::int64_t rowStart = rec->endPosition;
    rec->pendingEndPosition = 0;
    for (std::int32_t i = 0; i < valueCount; ++i) {
      if (used + numfmt::kMaxFormatted + 1 > sizeof buffer) {
        if (!append(*rec, buffer, used)) return loseRow(*rec, rowStart);
        used = 0;
      }
      used += numfmt::formatData(buffer + used, values[i]);
      buffer[used++] = ' ';
    }
    buffer[used++] = '\n';
    if (!append(*rec, buffer, used)) return loseRow(*rec, rowStart);
    cutTo(*rec, rec->endPosition);
  }
  if (rec->rowCount < INT32_MAX) rec->rowCount += 1;
  return kFileOk;
}

std::int32_t handOverAsciiIoRows(std::int32_t handle) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  if (!rec->stream.isOpen() || rec->startIncomplete) return kFileWriteFailed;
  return handOver(*rec);
}

std::int32_t endAsciiIoData(std::int32_t handle) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  if (!rec->stream.isOpen() || rec->startIncomplete) return kFileWriteFailed;
  // Rows that cannot be handed over end the block where they were lost.
  if (handOver(*rec) != kFileOk) return kFileWriteFailed;
  return closeDataBlock(*rec);
}

std::int32_t terminateAsciiIoData(std::int32_t handle) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  if (!rec->stream.isOpen() || rec->startIncomplete) return kFileWriteFailed;
  if (handOver(*rec) != kFileOk) return kFileWriteFailed;
  // A pending "];" is the last thing in the file: the block is closed already.
  if (rec->pendingEndPosition > 0) return kFileOk;
  return closeDataBlock(*rec);
}

std::int32_t closeAsciiIoFile(std::int32_t handle) {
  DataFileRecord* rec = findDataFile(handle);
  if (rec == nullptr) return kFileNotOpen;
  // Rows still held go first. The file is closed whatever the system says;
  // a failed close keeps the handle registered, but without the file.
  if (rec->stream.isOpen() && !rec->startIncomplete) handOver(*rec);
  if (rec->stream.isOpen() && !rec->stream.close()) return kFileCloseFailed;
  unregisterDataFile(handle);
  return kFileOk;
}

// ---------------------------------------------------------------- reader

std::int32_t findKeyword(const char* keyword) {
  if (keyword == nullptr) return 0;
  if (search(keyword, nullptr) != 0) return 1;
  std::string message = "KEYWORD: ";
  message += keyword;
  message += " not found";
  writeScannerMessage(message.c_str(), kMessageError);
  return 0;
}

std::int32_t findKeywordOrBreakKey(const char* keyword, const char* breakKey) {
  if (keyword == nullptr) return 0;
  int found = search(keyword, breakKey);
  if (found != 0) return found;
  std::string message = "KEYWORD: ";
  message += keyword;
  message += " and BREAKKEY ";
  message += breakKey != nullptr ? breakKey : "";
  message += " not found";
  writeScannerMessage(message.c_str(), kMessageError);
  return 0;
}

std::int32_t openAsciiIoInput(const char* path) {
  if (path == nullptr) return kFileNotOpen;
  // The reader refuses a path that names no regular file before it makes
  // anything (its message file included).
  if (SCopen(path) != 1) return kFileNotOpen;
  g_readerOpen = true;
  return kFileOk;
}

std::int32_t readAsciiIoHeader() {
  if (!g_readerOpen) return kFileNotOpen;
  const char* line = SCline(1);
  if (std::strstr(line, "ASCII_IO") != nullptr &&
      (std::strstr(line, "FORMAT") != nullptr || std::strstr(line, "Format") != nullptr)) {
    return kFileOk;
  }
  return kFileBadStructure;
}

std::int32_t readAsciiIoComment(std::optional<std::string>& comment) {
  comment.reset();
  if (!g_readerOpen) return kFileNotOpen;
  static const char* const kBreakKey = "NUMBER_OF_CHANNELS";
  for (const char* keyword : {"COMMENT", ":"}) {
    std::int32_t found = findKeywordOrBreakKey(keyword, kBreakKey);
    if (found == 0) return kFileBadStructure;
    if (found == 2) return kFileOk;  // no comment; the count keyword stays current
  }
  try {
    std::string text = SCline(1);
    std::string result;
    bool quoteSeen = false;
    for (;;) {
      if (!quoteSeen) {
        std::size_t quote = text.find('"');
        if (quote != std::string::npos) {
          text.erase(0, quote + 1);
          quoteSeen = true;
        }
      }
      std::size_t quote = text.rfind('"');
      if (quote != std::string::npos) {
        result.append(text, 0, quote);
        comment = std::move(result);
        return kFileOk;
      }
      std::size_t end = text.find("COMMENT_END");
      if (end != std::string::npos) {
        result.append(text, 0, end);
        comment = std::move(result);
        return kFileOk;
      }
      result += text;
      if (!text.empty()) result += '\r';
      // On to the first token of a later line.
      int line = SCline_number(1);
      do {
        lexNextToken();
      } while (SCline_number(1) == line && !isEndOfFileToken());
      text = SCline(1);
      if (text.find("COMMENT_END") != std::string::npos ||
          text.find("NUMBER_OF_CHANNELS") != std::string::npos) {
        if (SCeof()) return kFileBadStructure;
        comment = std::move(result);
        return kFileOk;
      }
      if (SCeof()) return kFileBadStructure;
    }
  } catch (const std::bad_alloc&) {
    comment.reset();
    return kFileBadStructure;
  }
}

std::int32_t readAsciiIoCounts(std::int32_t* channelCount, std::int32_t* valueCount) {
  if (!g_readerOpen) return kFileNotOpen;
  if (findKeyword("NUMBER_OF_CHANNELS") == 0 || findKeyword("=") == 0) return kFileBadStructure;
  lexNextToken();
  std::int32_t channels = expectIntegerToken("");
  if (channels <= 0) return kFileBadStructure;
  if (findKeyword("NUMBER_OF_VALUES") == 0 || findKeyword("=") == 0) return kFileBadStructure;
  lexNextToken();
  std::int32_t values = expectIntegerToken("");
  if (values < 0) return kFileBadStructure;
  g_channelCount = channels;
  g_valueCount = values;
  if (channelCount != nullptr) *channelCount = channels;
  if (valueCount != nullptr) *valueCount = values;
  return kFileOk;
}

std::int32_t readAsciiIoInfo(char* path, char* name, char* unit) {
  if (!g_readerOpen) return kFileNotOpen;
  if (path == nullptr || name == nullptr || unit == nullptr) return kFileBadArgument;
  path[0] = name[0] = unit[0] = '\0';
  if (findKeyword("INFO") == 0 || findKeyword("[") == 0) return kFileBadStructure;
  // Each text follows an opening apostrophe; the closing apostrophe of the
  // text before is skipped by searching it first.
  if (!readInfoText(path)) return kFileBadStructure;
  for (char* out : {name, unit}) {
    if (findKeyword("'") == 0) return kFileBadStructure;
    lexNextToken();
    if (!readInfoText(out)) return kFileBadStructure;
  }
  return kFileOk;
}

std::int32_t readAsciiIoInfos(ChannelData& data) {
  char path[kMaxInfoText + 1];
  char name[kMaxInfoText + 1];
  char unit[kMaxInfoText + 1];
  for (std::int32_t i = 0; i < g_channelCount; ++i) {
    std::int32_t result = readAsciiIoInfo(path, name, unit);
    if (result != kFileOk) return result;
    if (setChannelPath(data, i, path) != kFileOk || setChannelName(data, i, name) != kFileOk ||
        setChannelUnit(data, i, unit) != kFileOk) {
      return kFileBadStructure;
    }
  }
  return kFileOk;
}

std::int32_t readAsciiIoData(std::int32_t channelCount, std::int32_t valueCount,
                             double* const* values) {
  if (!g_readerOpen) return kFileNotOpen;
  if (channelCount < 0 || valueCount < 0 || (channelCount > 0 && values == nullptr)) {
    return kFileBadArgument;
  }
  if (findKeyword("DATA") == 0 || findKeyword("[") == 0) return kFileBadStructure;
  lexNextToken();  // the line end behind "["
  lexNextToken();
  for (std::int32_t row = 0; row < valueCount; ++row) {
    for (std::int32_t c = 0; c < channelCount; ++c) {
      const SourceToken& t = currentSourceToken();
      bool negative = t.kind == kTokenCharacter && t.code == '-';
      if (negative) lexNextToken();
      if (isEndOfFileToken() || isEndOfDataToken()) {
        // The file holds fewer values than its header announced.
        expectRealToken("");
        return kFileBadStructure;
      }
      double v = expectRealToken("");
      if (values[c] != nullptr) values[c][row] = negative ? -v : v;
      lexNextToken();
    }
    lexNextToken();  // the row's line end
  }
  return kFileOk;
}

std::int32_t readAsciiIoData(ChannelData& data) {
  if (data.channelCount <= 0 || data.values.size() != static_cast<std::size_t>(data.channelCount)) {
    return readAsciiIoData(0, 0, nullptr);
  }
  std::size_t valueCount = data.values[0].size();
  std::vector<double*> columns;
  try {
    for (auto& column : data.values) {
      if (column.size() != valueCount) return kFileBadArgument;
      columns.push_back(column.data());
    }
  } catch (const std::bad_alloc&) {
    return kFileBadStructure;
  }
  return readAsciiIoData(data.channelCount, static_cast<std::int32_t>(valueCount), columns.data());
}

std::int32_t closeAsciiIoInput() {
  if (!g_readerOpen) return kFileCloseFailed;
  if (SCclose() != 1) return kFileCloseFailed;
  g_readerOpen = false;
  return kFileOk;
}

}  // namespace kinetra
