// Timing the inversion and putting the inverse through a copy and a scaling.
#ifndef GRAPHINV_SYMBOLIC_INVERSION_CHECKS_H_
#define GRAPHINV_SYMBOLIC_INVERSION_CHECKS_H_

#include <ginac/ginac.h>

namespace graphinv {

// Writes "Trying inversion", inverts `matrix` between two whole-second
// wall-clock readings and writes "<seconds> seconds to invert"; then writes
// "Trying copying" and assigns a copy of the inverse back to it, writes
// "Trying multiplication by -1" and assigns the inverse times -1 back to it,
// and writes "Success". All lines go to standard output. An error raised by
// the library passes out unchanged and nothing later is written; so does the
// stream_failure raised when a write to standard output fails.
void run_inversion_checks(const GiNaC::matrix& matrix);

}  // namespace graphinv

#endif  // GRAPHINV_SYMBOLIC_INVERSION_CHECKS_H_
