// The double-precision arc tangent under the program's own atan2f, atanf,
// asinf and acosf (app/PortableMath.cpp), and the long route of its sine and
// cosine, which small angles skip, for the tests that hold them to their bits.
#pragma once

namespace app {

double PortableAtan2(double y, double x);
void PortableReducedSinCos(double x, double* s, double* c);

}  // namespace app
