#include "modelframe/orientation.h"

#include <cmath>
#include <limits>

namespace modelframe {
namespace {

constexpr double kPivotThreshold = 1e-11;

// 1 above zero, 0 at zero, -1 otherwise (NaN included).
double signOf(double v) {
  if (v > 0.0) return 1.0;
  if (v == 0.0) return 0.0;
  return -1.0;
}

double halfRoot(double radicand) {
  return radicand > 0.0 ? 0.5 * std::sqrt(radicand) : 0.0;
}

}  // namespace

Quaternion quaternionFromRotation(const RotationMatrix& r) {
  const double tr = (r.r11 + r.r22) + r.r33;
  const double m0 = halfRoot(1.0 + tr);
  const double m1 = halfRoot((1.0 - tr) + 2.0 * r.r11);
  const double m2 = halfRoot((1.0 - tr) + 2.0 * r.r22);
  const double m3 = halfRoot((1.0 - tr) + 2.0 * r.r33);

  Quaternion q;
  if (std::fabs(m0) > kPivotThreshold) {
    const double p = 4.0 * m0;
    q.q0 = m0;
    q.q1 = signOf((r.r32 - r.r23) / p) * m1;
    q.q2 = signOf((r.r13 - r.r31) / p) * m2;
    q.q3 = signOf((r.r21 - r.r12) / p) * m3;
  } else if (std::fabs(m1) > kPivotThreshold) {
    const double p = 4.0 * m1;
    q.q0 = signOf((r.r32 - r.r23) / p) * m0;
    q.q1 = m1;
    q.q2 = signOf((r.r12 + r.r21) / p) * m2;
    q.q3 = signOf((r.r13 + r.r31) / p) * m3;
  } else if (std::fabs(m2) > kPivotThreshold) {
    const double p = 4.0 * m2;
    q.q0 = signOf((r.r13 - r.r31) / p) * m0;
    q.q1 = signOf((r.r12 + r.r21) / p) * m1;
    q.q2 = m2;
    q.q3 = signOf((r.r23 + r.r32) / p) * m3;
  } else if (m3 > 0.0) {
    const double p = 4.0 * m3;
    q.q0 = signOf((r.r21 - r.r12) / p) * m0;
    q.q1 = signOf((r.r13 + r.r31) / p) * m1;
    q.q2 = signOf((r.r23 + r.r32) / p) * m2;
    q.q3 = m3;
  } else {
    // All four magnitudes are zero: no rotation matrix looks like this (the
    // squares of the magnitudes add up to 1), so the matrix holds NaNs or
    // infinities. Say so in the result rather than dividing by zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    q = Quaternion{nan, nan, nan, nan};
  }
  return q;
}

void writeOrientationOutputs(double* out4, const Quaternion& q) {
  out4[0] = -q.q1;
  out4[1] = -q.q2;
  out4[2] = -q.q3;
  out4[3] = q.q0;
}

double signedAngle(double sine, double cosine) {
  double a;
  if (std::fabs(cosine) < 1.0) {
    a = std::acos(cosine);
  } else if (cosine > 0.0) {
    a = std::acos(1.0);
  } else if (cosine < 0.0) {
    a = std::acos(-1.0);
  } else {
    a = std::acos(cosine);  // NaN stays NaN
  }
  if (sine > 0.0) return a;
  if (sine < 0.0) return -a;
  return -a * 0.0;
}

}  // namespace modelframe
