// The torsional spring of a beamrig joint: the joint angle about the joint's
// x axis, recovered from the relative orientation R of its two frames
// (row r of R is "deltaOri"r"_"1..3).
#pragma once

#include <cmath>

namespace beamrig {

// The angle comes from acos of the cosine term R33 / k and a separate sign
// test on -R32 / k, with k = cos(asin(R31)) the length of the projection of
// the frame's axes onto the joint plane (not a two-argument arctangent), so
// it lies in (-pi, pi] and is exactly 0 whenever R33 / k rounds to 1.
//
// k is 0 when |R31| >= 1 (or R31 is NaN). The quotients are not formed then:
// the angle is pi exactly when R33 is negative and 0 otherwise (also for a
// NaN R33), and negative exactly when R32 is positive, which are the
// outcomes the quotients give for any positive k.
inline double jointAngle(double r31, double r32, double r33) {
  const double k = std::fabs(r31) < 1.0 ? std::cos(std::asin(r31)) : 0.0;
  double phi;
  bool negative;
  if (k > 0.0) {
    const double a = r33 / k;
    if (std::fabs(a) < 1.0)
      phi = std::acos(a);
    else
      phi = a < 0.0 ? std::acos(-1.0) : std::acos(1.0);
    negative = -r32 / k < 0.0;
  } else {
    phi = r33 < 0.0 ? std::acos(-1.0) : std::acos(1.0);
    negative = r32 > 0.0;
  }
  return negative ? -phi : phi;
}

// Joint torque about x from the angle and the relative rate w1.
inline double jointTorque(double c, double d, double alpha, double w1) {
  return c * alpha + d * w1;
}

}  // namespace beamrig
