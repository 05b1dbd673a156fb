// The double-precision arc tangent under the program's own atan2f, atanf,
// asinf and acosf (app/PortableMath.cpp), the long route of its sine and
// cosine, which small angles skip, and the short routes of atan2f's float for
// a ratio 0 < t <= 1, for the tests that hold them to their bits.
#pragma once

namespace app {

double PortableAtan2(double y, double x);
void PortableReducedSinCos(double x, double* s, double* c);
float PortableAtanOfRatio(double t);

}  // namespace app
