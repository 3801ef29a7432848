// 3 x 4 matrices: twelve floats in rows (m[4r] .. m[4r+3]), the fourth column the translation,
// with an implied fourth row (0, 0, 0, 1). A point p maps to (row0 . p + m[3], row1 . p + m[7],
// row2 . p + m[11]).
#pragma once

// out = a x b (b applied first). out must be neither operand.
void matrixProduct(float* out, const float* a, const float* b);
// General inverse: the 3 x 3 part by cofactors (1/det computed once and multiplied in), the
// translation -(inverted part) x a's translation. A zero determinant is not checked.
void matrixInverse(float* out, const float* a);
// out = m x p for a point (with translation).
void matrixTransformPoint(float* out, const float* m, const float* p);
// The rotation matrix of a heading, pitch and bank given by their sines and cosines (the
// angles already sign-changed as the callers define), with a zero translation.
void rotationMatrix(float* out, float sh, float ch, float sp, float cp, float sb, float cb);
// The same from angles in radians, with real sine and cosine.
void rotationMatrixRadians(float* out, double heading, double pitch, double bank);
