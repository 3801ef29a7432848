/*
 * Works on 3 x 4 affine matrices stored as twelve floats in rows: it composes two, inverts one,
 * maps a point, and builds a rotation from heading, pitch and bank. The fourth row (0, 0, 0, 1) is
 * never stored, so every routine writes only the three stored rows and the translation column.
 */
#include "scene/matrix.h"

#include <cmath>

void matrixProduct(float* out, const float* a, const float* b) {
  for (int r = 0; r < 3; r++) {
    const float* ar = a + 4 * r;
    for (int c = 0; c < 3; c++) out[4 * r + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c];
    // The translation column also adds a's own translation, because b's implied fourth row
    // contributes 1 there and 0 to the other columns.
    out[4 * r + 3] = ar[0] * b[3] + ar[1] * b[7] + ar[2] * b[11] + ar[3];
  }
}

void matrixInverse(float* out, const float* a) {
  float a00 = a[0], a01 = a[1], a02 = a[2];
  float a10 = a[4], a11 = a[5], a12 = a[6];
  float a20 = a[8], a21 = a[9], a22 = a[10];
  float c00 = a11 * a22 - a12 * a21;
  float c01 = a12 * a20 - a10 * a22;
  float c02 = a10 * a21 - a11 * a20;
  // The determinant is expanded along the first row with c00..c02, and those cofactors are reused
  // below as the first column of the adjugate.
  float invDet = 1.0f / (a00 * c00 + a01 * c01 + a02 * c02);
  // Adjugate (transposed cofactors) times 1/det.
  out[0] = c00 * invDet;
  out[1] = (a02 * a21 - a01 * a22) * invDet;
  out[2] = (a01 * a12 - a02 * a11) * invDet;
  out[4] = c01 * invDet;
  out[5] = (a00 * a22 - a02 * a20) * invDet;
  out[6] = (a02 * a10 - a00 * a12) * invDet;
  out[8] = c02 * invDet;
  out[9] = (a01 * a20 - a00 * a21) * invDet;
  out[10] = (a00 * a11 - a01 * a10) * invDet;
  // This runs after the 3 x 3 part is written, because each row's translation is that inverted row
  // dotted with a's translation.
  for (int r = 0; r < 3; r++) {
    const float* o = out + 4 * r;
    out[4 * r + 3] = -(o[0] * a[3] + o[1] * a[7] + o[2] * a[11]);
  }
}

void matrixTransformPoint(float* out, const float* m, const float* p) {
  float x = p[0], y = p[1], z = p[2];
  // x, y and z are read first, so out may be the same array as p.
  for (int r = 0; r < 3; r++) out[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
}

void rotationMatrix(float* out, float sh, float ch, float sp, float cp, float sb, float cb) {
  out[0] = sh * sp * sb + ch * cb;
  out[1] = ch * sb - sh * sp * cb;
  out[2] = sh * cp;
  out[4] = -cp * sb;
  out[5] = cp * cb;
  out[6] = sp;
  out[8] = ch * sp * sb - sh * cb;
  out[9] = -sh * sb - ch * sp * cb;
  out[10] = ch * cp;
  out[3] = out[7] = out[11] = 0.0f;
}

void rotationMatrixRadians(float* out, double heading, double pitch, double bank) {
  rotationMatrix(out, static_cast<float>(std::sin(heading)), static_cast<float>(std::cos(heading)),
                 static_cast<float>(std::sin(pitch)), static_cast<float>(std::cos(pitch)),
                 static_cast<float>(std::sin(bank)), static_cast<float>(std::cos(bank)));
}
