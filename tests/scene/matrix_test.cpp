/*
 * Checks the scene matrix helpers on 12-float matrices: three rows of four, with the translation
 * in elements 3, 7 and 11. The product test also transforms a point step by step to confirm the
 * order the product applies. The inverse test checks a hand-computed scale case, then round-trips
 * a rotated, scaled, translated matrix back to identity. The rotation test pins the rows for each
 * 90-degree angle on its own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/matrix.h"

namespace {

void expectNear(const float* a, const float* b, float tolerance = 1e-5f) {
  // Elements are compared one at a time so a failure names the index.
  for (int i = 0; i < 12; i++) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

TEST(Matrix, ProductAppliesTheRightOperandFirst) {
  // a: scale x by 2 then move by (1, 2, 3); b: rotate (x, y) -> (-y, x) and move by (10, 0, 0).
  const float a[12] = {2, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
  const float b[12] = {0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0};
  float ab[12];
  matrixProduct(ab, a, b);
  // Element 3: a's x-scale of 2 doubles b's x-move of 10, then a adds its own 1, giving 21.
  const float expected[12] = {0, -2, 0, 21, 1, 0, 0, 2, 0, 0, 1, 3};
  expectNear(ab, expected);
  const float p[3] = {1, 2, 3};
  float viaB[3], viaBoth[3], direct[3];
  matrixTransformPoint(viaB, b, p);
  matrixTransformPoint(viaBoth, a, viaB);
  matrixTransformPoint(direct, ab, p);
  // Applying b and then a to p must match applying ab once, so the product runs its right operand
  // first.
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(direct[i], viaBoth[i]);
}

TEST(Matrix, InverseUndoesScaleRotationAndTranslation) {
  const float scaled[12] = {2, 0, 0, 4, 0, 4, 0, -8, 0, 0, 0.5f, 1};
  float inverse[12];
  matrixInverse(inverse, scaled);
  // Each inverse translation is the original negated and divided by its scale, for example -4 / 2
  // = -2 and 8 / 4 = 2.
  const float expected[12] = {0.5f, 0, 0, -2, 0, 0.25f, 0, 2, 0, 0, 2, -2};
  expectNear(inverse, expected);

  float r[12], m[12], inv[12], identity[12];
  rotationMatrixRadians(r, 0.3, -1.1, 2.0);
  // Overwriting elements 3, 7 and 11 adds a translation to the pure rotation.
  r[3] = 5;
  r[7] = -3;
  r[11] = 0.25f;
  const float scale[12] = {3, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 2, 0};
  matrixProduct(m, r, scale);
  matrixInverse(inv, m);
  // inv times m should leave no scale, rotation or translation.
  matrixProduct(identity, inv, m);
  const float unit[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  expectNear(identity, unit, 1e-5f);
}

TEST(Matrix, RotationMatrixRowsFollowHeadingPitchBank) {
  float r[12];
  // Heading 90 degrees: x' = z, z' = -x.
  rotationMatrixRadians(r, M_PI / 2, 0, 0);
  const float heading[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
  expectNear(r, heading);
  // Pitch 90 degrees (after the sign change): row 1 is (0, 0, 1), row 2 (0, -1, 0).
  rotationMatrixRadians(r, 0, M_PI / 2, 0);
  const float pitch[12] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0};
  expectNear(r, pitch);
  // Bank 90 degrees: row 0 is (0, 1, 0), row 1 (-1, 0, 0).
  rotationMatrixRadians(r, 0, 0, M_PI / 2);
  const float bank[12] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0};
  expectNear(r, bank);
}

}  // namespace
