/*
 * Converts a checked decimal text with std::from_chars. When that reports out of range, it
 * estimates the decimal magnitude by hand to choose between infinity and zero, and applies the
 * text's sign to either result.
 */
#include "numparse.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace kinetra {
namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

double convertDecimal(const char* begin, const char* end) {
  bool negative = false;
  // The sign is taken off before from_chars, which does not accept a leading '+'.
  if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
  double value = 0.0;
  auto res = std::from_chars(begin, end, value, std::chars_format::general);
  if (res.ec == std::errc()) return negative ? -value : value;
  if (res.ec != std::errc::result_out_of_range) return 0.0;
  // Estimate the decimal magnitude to tell overflow from underflow: the power
  // of ten of the first significant digit plus the exponent.
  const char* p = begin;
  long power = -1;
  // power starts as the count of integer digits minus one; in "0.001e-400" it is 0, the first
  // nonzero digit is reached at -3, and -3 plus -400 is negative, so the result is zero.
  for (const char* q = begin; q < end && isDigit(*q); ++q) ++power;
  long magnitude = 0;
  bool found = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') continue;
    if (*p != '0' && !found) {
      magnitude = power;
      found = true;
    }
    --power;
  }
  long exponent = 0;
  if (p < end) {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (q < end && (*q == '-' || *q == '+')) negativeExponent = *q++ == '-';
    // Accumulation stops at 100000, so long cannot overflow while the side is still decided.
    for (; q < end && exponent < 100000; ++q) exponent = exponent * 10 + (*q - '0');
    if (negativeExponent) exponent = -exponent;
  }
  const double limit = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -limit : limit;
}

}  // namespace kinetra
