#include "numfmt.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kinetra::numfmt {

std::size_t formatScientific(char* out, double value, int precision, bool upper, int width) {
  char body[kMaxFormatted];
  std::size_t len = 0;
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    len = std::strlen(text);
    std::memcpy(body, text, len);
  } else if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    len = std::strlen(text);
    std::memcpy(body, text, len);
  } else {
    if (precision < 0) precision = 6;
    if (precision > 40) precision = 40;
    auto res = std::to_chars(body, body + sizeof body, value, std::chars_format::scientific,
                             precision);
    len = static_cast<std::size_t>(res.ptr - body);
    // to_chars writes at least two exponent digits; widen to three.
    char* e = static_cast<char*>(std::memchr(body, 'e', len));
    if (e != nullptr) {
      if (upper) *e = 'E';
      std::size_t digits = len - static_cast<std::size_t>(e + 2 - body);
      if (digits < 3) {
        std::size_t pad = 3 - digits;
        std::memmove(e + 2 + pad, e + 2, digits);
        std::memset(e + 2, '0', pad);
        len += pad;
      }
    }
  }
  std::size_t padding = width > 0 && static_cast<std::size_t>(width) > len
                            ? static_cast<std::size_t>(width) - len
                            : 0;
  std::memset(out, ' ', padding);
  std::memcpy(out + padding, body, len);
  out[padding + len] = '\0';
  return padding + len;
}

std::size_t formatInt(char* out, std::int64_t value) {
  auto res = std::to_chars(out, out + kMaxFormatted - 1, value);
  *res.ptr = '\0';
  return static_cast<std::size_t>(res.ptr - out);
}

std::string scientific(double value, int precision, bool upper, int width) {
  char buf[kMaxFormatted];
  std::size_t n = formatScientific(buf, value, precision, upper, width);
  return std::string(buf, n);
}

}  // namespace kinetra::numfmt
