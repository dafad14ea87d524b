/*
 * Checks the kernel's number formatting. scientific(value, precision, upper, width) must give
 * `precision` digits after the point, a signed three-digit exponent, E or e by `upper`, and blanks
 * on the left up to `width`. It must also keep the point under any C numeric locale.
 */
#include "numfmt.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

using kinetra::numfmt::scientific;

struct FormatCase {
  double value;
  int precision;
  bool upper;
  // This is a length to pad up to, and the result is never cut: 0 or 16 leaves
  // "1.23456000000000E+002" (21 characters) unchanged, while 26 puts two blanks before a
  // 24-character result.
  int width;
  const char* expected;
};

TEST(NumberFormats, ThreeDigitExponentsInEveryForm) {
  const FormatCase cases[] = {
      {1.0, 16, false, 0, "1.0000000000000000e+000"},
      {-0.5, 16, false, 0, "-5.0000000000000000e-001"},
      {0.0, 16, false, 0, "0.0000000000000000e+000"},
      {1e-300, 16, false, 0, "1.0000000000000000e-300"},
      {1.5, 17, true, 24, "1.50000000000000000E+000"},
      {1.5, 17, true, 26, "  1.50000000000000000E+000"},
      {-1.5, 17, true, 24, "-1.50000000000000000E+000"},
      {123.456, 14, true, 16, "1.23456000000000E+002"},
      {0.1, 5, true, 7, "1.00000E-001"},
      {2.5, 6, false, 0, "2.500000e+000"},
      {1e100, 6, false, 0, "1.000000e+100"},
      {std::numeric_limits<double>::infinity(), 6, false, 6, "   inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scientific(c.value, c.precision, c.upper, c.width), c.expected) << c.value;
  }
}

TEST(NumberFormats, IndependentOfLocale) {
  // A locale with a decimal comma must not change the kernel's numbers.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  EXPECT_EQ(scientific(1.25, 16, false, 0), "1.2500000000000000e+000");
  std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberFormats, Integers) {
  char buf[kinetra::numfmt::kMaxFormatted];
  // The lowest 32-bit value is passed as a 64-bit literal; its sign and all ten digits must come
  // out.
  kinetra::numfmt::formatInt(buf, -2147483648LL);
  EXPECT_STREQ(buf, "-2147483648");
}

}  // namespace
