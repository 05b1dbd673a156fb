// The double-precision arc tangent under the program's own atan2f, atanf,
// asinf and acosf (app/PortableMath.cpp), for the tests that hold it to its bits.
#pragma once

namespace app {

double PortableAtan2(double y, double x);

}  // namespace app
