// The 2x3 matrix module: affine maps kept as FloatArrays of six elements
// (a11 a12 a13 a21 a22 a23), composed, and applied forwards or backwards to
// points and rectangles with integer results.
#ifndef PLOVEX_MATRIX_H
#define PLOVEX_MATRIX_H

#include <cstdint>

#include "plugins/floatwords.h"

extern const InterpreterProxy *matrixProxy;

int32_t matrixSetInterpreter(const InterpreterProxy *proxy);
const char *matrixModuleName();

// The arithmetic, apart from the objects; all in double.
struct Matrix {
  double a11, a12, a13, a21, a22, a23;
};
struct PointD {
  double x, y;
};

Matrix matrixFrom(const float *elements);
// r applied after s.
Matrix composed(const Matrix &r, const Matrix &s);
PointD transformed(const Matrix &m, PointD p);
// False for a map that flattens the plane (determinant 0).
bool inverted(const Matrix &m, PointD p, PointD *out);
// r + 0.5 truncated toward zero, when that is a SmallInteger.
bool roundedToSmallInt(double r, int32_t *out);

void matrixComposeMatrix();
void matrixTransformPoint();
void matrixInvertPoint();
void matrixTransformRectInto();
void matrixInvertRectInto();
void matrixIsIdentity();
void matrixIsPureTranslation();

#endif
