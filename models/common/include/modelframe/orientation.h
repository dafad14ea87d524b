// Orientation helpers shared by the model plug-ins: the quaternion of a body
// from its rotation matrix, and the signed angle of a joint from its sine and
// cosine. Both follow the generated models' arithmetic exactly (operation
// order, thresholds and signed zeros are part of the results the host sees).
#pragma once

namespace modelframe {

// Rotation matrix, row by row: rIJ is row I, column J.
struct RotationMatrix {
  double r11, r12, r13;
  double r21, r22, r23;
  double r31, r32, r33;
};

// q0 is the scalar part, q1..q3 the vector part.
struct Quaternion {
  double q0, q1, q2, q3;
};

// Quaternion of a rotation matrix. The component with the first magnitude
// above 1e-11 (in the order 0, 1, 2, else 3) is the pivot; it keeps its
// magnitude and every other component takes the sign of its numerator over
// four times the pivot. A matrix without a usable pivot (only possible when
// it holds non-finite values) gives a quaternion of quiet NaNs, never a
// division by zero.
Quaternion quaternionFromRotation(const RotationMatrix& r);

// Writes the four `mcOrientation` outputs of a body: the vector part negated
// (so zero components come out as negative zeros), then the scalar part.
void writeOrientationOutputs(double* out4, const Quaternion& q);

// Signed angle of a rotation from its sine and cosine: acos of the cosine
// (clamped to the end points at |cosine| >= 1), with the sign of the sine and
// a signed zero when the sine is zero. A NaN input gives NaN.
double signedAngle(double sine, double cosine);

}  // namespace modelframe
