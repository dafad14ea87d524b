// The kernel's number formatting: every printf form the kernel writes, with
// an exponent of at least three digits (as the original C runtime printed
// them) and independent of the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kinetra::numfmt {

// Largest text any form below produces, including the terminating zero.
constexpr std::size_t kMaxFormatted = 64;

// Writes `value` in scientific notation into `out` (at least kMaxFormatted
// bytes), zero-terminated, and returns the number of characters written.
//   precision  digits after the point
//   upper      'E' instead of 'e'
//   width      minimum field width, padded on the left with blanks
// Non-finite values are written "inf", "-inf" and "nan", padded likewise.
std::size_t formatScientific(char* out, double value, int precision, bool upper, int width);

// The forms by name.
inline std::size_t formatReply(char* out, double v) { return formatScientific(out, v, 16, false, 0); }   // %.16e
inline std::size_t formatData(char* out, double v) { return formatScientific(out, v, 17, true, 24); }    // %24.17E
inline std::size_t formatE16_14(char* out, double v) { return formatScientific(out, v, 14, true, 16); }  // %16.14E
inline std::size_t formatE7_5(char* out, double v) { return formatScientific(out, v, 5, true, 7); }      // %7.5E
inline std::size_t formatShort(char* out, double v) { return formatScientific(out, v, 6, false, 0); }    // %e

// "%d".
std::size_t formatInt(char* out, std::int64_t value);

// Convenience: the same forms as std::string.
std::string scientific(double value, int precision, bool upper, int width);

}  // namespace kinetra::numfmt
