// Small pieces every model source uses beside the frame: name groups for
// the variable tables and the assignment helpers of the equation code.
#pragma once

// Name groups: "a1", "a2", "a3" and "a1".."a4".
#define N3(s) s "1", s "2", s "3"
#define N4(s) s "1", s "2", s "3", s "4"

namespace modelframe {

// Assigns one value to every target.
template <typename... T>
inline void fill(double value, T&... targets) {
  ((targets = value), ...);
}

// Writes the three components of a vector.
inline void vec3(double* v, double a, double b, double c) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
}

}  // namespace modelframe
