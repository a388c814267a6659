// The float-array module: element access, element-wise and scalar
// arithmetic, dot product, equality and hash over word objects whose words
// are single-precision floats. Sums and products are formed in double and
// rounded once to single precision on the store.
#ifndef PLOVEX_FLOATARRAY_H
#define PLOVEX_FLOATARRAY_H

#include <cstdint>

#include "plugins/floatwords.h"

extern const InterpreterProxy *floatArrayProxy;

int32_t floatArraySetInterpreter(const InterpreterProxy *proxy);
const char *floatArrayModuleName();

void floatArrayAt();
void floatArrayAtPut();
void floatArrayAddFloatArray();
void floatArraySubFloatArray();
void floatArrayMulFloatArray();
void floatArrayDivFloatArray();
void floatArrayAddScalar();
void floatArraySubScalar();
void floatArrayMulScalar();
void floatArrayDivScalar();
void floatArrayDotProduct();
void floatArrayEqual();
void floatArrayHash();

#endif
