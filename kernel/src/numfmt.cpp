/*
 * Formats doubles in scientific notation and integers into caller buffers of kMaxFormatted bytes.
 * std::to_chars writes the digits; formatScientific then finds the exponent, widens it to three
 * digits and right-aligns the text within the field width. scientific wraps the same result in a
 * std::string.
 */
#include "numfmt.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kinetra::numfmt {

std::size_t formatScientific(char* out, double value, int precision, bool upper, int width) {
  // Width is capped at 63 so that padding, text and terminator stay within the 64-byte buffer.
  constexpr int kMaxWidth = static_cast<int>(kMaxFormatted) - 1;
  if (width > kMaxWidth) width = kMaxWidth;
  if (!std::isfinite(value)) {
    // The sign of a NaN comes from its sign bit, because a NaN compares false with zero.
    const char* text = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                         : (value < 0 ? "-inf" : "inf");
    std::size_t len = std::strlen(text);
    std::size_t padding = width > 0 && static_cast<std::size_t>(width) > len
                              ? static_cast<std::size_t>(width) - len
                              : 0;
    std::memset(out, ' ', padding);
    std::memcpy(out + padding, text, len);
    out[padding + len] = '\0';
    return padding + len;
  }
  // A negative precision falls back to six digits, as %e does; the cap of 40 keeps the longest
  // result inside the buffer.
  if (precision < 0) precision = 6;
  if (precision > 40) precision = 40;
  // Formatted in place: [-]d[.ddd]e<sign><digits>; the 'e' stands at a
  // position known from the sign and the precision.
  auto res = std::to_chars(out, out + kMaxFormatted - 1, value, std::chars_format::scientific,
                           precision);
  std::size_t len = static_cast<std::size_t>(res.ptr - out);
  // Expected index of 'e' is the sign, one leading digit, then the point and its digits; -1.5 with
  // precision 3 gives "-1.500e+00" and index 6. Any other layout is found by the memchr search.
  std::size_t e = (std::signbit(value) ? 1u : 0u) + 1u +
                  (precision > 0 ? static_cast<std::size_t>(precision) + 1u : 0u);
  if (e >= len || out[e] != 'e') {
    const char* found = static_cast<const char*>(std::memchr(out, 'e', len));
    e = found != nullptr ? static_cast<std::size_t>(found - out) : len;
  }
  if (e < len) {
    if (upper) out[e] = 'E';
    // to_chars writes at least two exponent digits; widen to three.
    std::size_t digits = len - (e + 2);
    // Counts the digits after 'e' and its sign; "1.5e+00" has two, so one '0' is inserted to give
    // "1.5e+000".
    if (digits < 3) {
      std::size_t pad = 3 - digits;
      std::memmove(out + e + 2 + pad, out + e + 2, digits);
      std::memset(out + e + 2, '0', pad);
      len += pad;
    }
  }
  if (width > 0 && static_cast<std::size_t>(width) > len) {
    std::size_t padding = static_cast<std::size_t>(width) - len;
    // The text moves right by the padding and blanks fill the front; memmove is used because
    // source and destination overlap.
    std::memmove(out + padding, out, len);
    std::memset(out, ' ', padding);
    len += padding;
  }
  out[len] = '\0';
  return len;
}

std::size_t formatInt(char* out, std::int64_t value) {
  // An int64 needs at most 20 characters, well within the buffer.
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
