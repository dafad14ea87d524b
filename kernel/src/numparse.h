// Conversion of decimal number texts, independent of the process locale.
#pragma once

namespace kinetra {

// The value of [begin, end): an optional sign, digits with an optional
// fraction (at least one digit in all), an optional exponent ("e" or "E",
// optional sign, digits). The text must have been checked against that
// grammar. Out of range: infinity above, zero below (with the text's sign),
// as the C library's strtod gives.
double convertDecimal(const char* begin, const char* end);

}  // namespace kinetra
