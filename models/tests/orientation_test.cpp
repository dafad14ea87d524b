// The orientation helpers shared by the plug-ins. Expected quaternions come
// from the axis-angle form q = (cos a/2, axis * sin a/2) of each rotation.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>

#include "modelframe/orientation.h"

namespace {

using modelframe::Quaternion;
using modelframe::RotationMatrix;
using modelframe::quaternionFromRotation;
using modelframe::signedAngle;

constexpr double kPi = std::numbers::pi;

// Rotation by angle a about the unit axis (x, y, z).
RotationMatrix axisAngle(double x, double y, double z, double a) {
  const double c = std::cos(a), s = std::sin(a), k = 1.0 - c;
  return {c + x * x * k,     x * y * k - z * s, x * z * k + y * s,
          y * x * k + z * s, c + y * y * k,     y * z * k - x * s,
          z * x * k - y * s, z * y * k + x * s, c + z * z * k};
}

// Both signs describe one rotation; the rule keeps the pivot positive.
void expectQuaternion(const Quaternion& q, double q0, double q1, double q2, double q3) {
  EXPECT_NEAR(q.q0, q0, 1e-15);
  EXPECT_NEAR(q.q1, q1, 1e-15);
  EXPECT_NEAR(q.q2, q2, 1e-15);
  EXPECT_NEAR(q.q3, q3, 1e-15);
}

TEST(Orientation, QuaternionOfRotationsAboutEachAxis) {
  struct Case {
    double x, y, z, angle;
  };
  // Angles below pi pivot on the scalar part; angles of exactly pi (up to
  // the rounding of pi) pivot on the largest axis component.
  const Case cases[] = {{1, 0, 0, 0.7},   {0, 1, 0, -1.2},  {0, 0, 1, 2.5},
                        {0.6, 0.0, 0.8, 1.9}, {1, 0, 0, kPi},  {0, 1, 0, kPi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "axis " << c.x << " " << c.y << " " << c.z
                                      << " angle " << c.angle);
    const Quaternion q = quaternionFromRotation(axisAngle(c.x, c.y, c.z, c.angle));
    const double h = c.angle / 2;
    expectQuaternion(q, std::cos(h), c.x * std::sin(h), c.y * std::sin(h), c.z * std::sin(h));
  }
}

TEST(Orientation, IdentityGivesNegativeZeroVectorPart) {
  const Quaternion q = quaternionFromRotation({1, 0, 0, 0, 1, 0, 0, 0, 1});
  double out[4];
  modelframe::writeOrientationOutputs(out, q);
  EXPECT_EQ(out[3], 1.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i], 0.0);
    EXPECT_TRUE(std::signbit(out[i])) << i;
  }
}

// The fourth pivot: only the magnitudes of the first three components are
// zero here, so their numerators decide only the signs of those zeros. The
// numerators over the z component are R21 - R12, R13 + R31 and R23 + R32.
TEST(Orientation, FourthPivotUsesItsOwnNumerators) {
  const RotationMatrix r{-1.0, -0.5, -0.25,   //
                         0.5,  -1.0, 0.25,    //
                         -0.25, 0.25, 1.0};
  const Quaternion q = quaternionFromRotation(r);
  EXPECT_EQ(q.q3, 1.0);
  EXPECT_EQ(q.q0, 0.0);
  EXPECT_FALSE(std::signbit(q.q0));  // R21 - R12 = 1
  EXPECT_EQ(q.q1, 0.0);
  EXPECT_TRUE(std::signbit(q.q1));  // R13 + R31 = -0.5
  EXPECT_EQ(q.q2, 0.0);
  EXPECT_FALSE(std::signbit(q.q2));  // R23 + R32 = 0.5

  // Half a turn about z.
  expectQuaternion(quaternionFromRotation({-1, 0, 0, 0, -1, 0, 0, 0, 1}), 0, 0, 0, 1);
}

// A matrix of NaNs or infinities has no pivot: the quaternion is NaN, and no
// division by zero happens on the way (it would trap with the exception
// unmasked).
TEST(Orientation, NonFiniteMatrixGivesNaNWithoutDividingByZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const RotationMatrix matrices[] = {
      {nan, 0, nan, 0, 1, 0, nan, 0, nan},
      {1, 0, 0, 0, nan, nan, 0, nan, nan},
      {nan, nan, nan, nan, nan, nan, nan, nan, nan},
  };
  std::feclearexcept(FE_ALL_EXCEPT);
  for (const RotationMatrix& r : matrices) {
    const Quaternion q = quaternionFromRotation(r);
    EXPECT_TRUE(std::isnan(q.q0) && std::isnan(q.q1) && std::isnan(q.q2) && std::isnan(q.q3));
  }
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));

  const Quaternion q = quaternionFromRotation({inf, 0, 0, 0, inf, 0, 0, 0, inf});
  EXPECT_FALSE(std::isfinite(q.q0));
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
}

TEST(Orientation, SignedAngle) {
  struct Case {
    double angle, expected;
  };
  for (Case c : {Case{0.5, 0.5}, Case{-0.5, -0.5}, Case{3.0, 3.0}, Case{-3.0, -3.0},
                 Case{4.0, 4.0 - 2 * kPi}, Case{-7.0, -7.0 + 2 * kPi}}) {
    EXPECT_NEAR(signedAngle(std::sin(c.angle), std::cos(c.angle)), c.expected, 1e-14)
        << c.angle;
  }
  // Sine zero: a signed zero, negative for both end points.
  EXPECT_EQ(signedAngle(0.0, 1.0), 0.0);
  EXPECT_TRUE(std::signbit(signedAngle(0.0, 1.0)));
  EXPECT_TRUE(std::signbit(signedAngle(-0.0, -1.0)));
  // Cosines rounded just past the end points clamp instead of giving NaN.
  EXPECT_EQ(signedAngle(1e-9, std::nextafter(1.0, 2.0)), 0.0);
  EXPECT_EQ(signedAngle(1e-9, std::nextafter(-1.0, -2.0)), kPi);
  EXPECT_EQ(signedAngle(-1e-9, std::nextafter(-1.0, -2.0)), -kPi);
  EXPECT_TRUE(std::isnan(signedAngle(std::nan(""), std::nan(""))));
}

}  // namespace
