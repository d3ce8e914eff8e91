// Timing the inversion and putting the inverse through a copy and a scaling.
#ifndef GRAPHINV_SYMBOLIC_INVERSION_CHECKS_H_
#define GRAPHINV_SYMBOLIC_INVERSION_CHECKS_H_

#include <ginac/ginac.h>

namespace graphinv {

// Times the inversion of `matrix` in whole seconds, then puts the inverse
// through a copy and a multiplication by -1, writing each step's line to
// standard output and "Success" last. A library error or a failed write
// passes out unchanged, and nothing later is written.
void run_inversion_checks(const GiNaC::matrix& matrix);

}  // namespace graphinv

#endif  // GRAPHINV_SYMBOLIC_INVERSION_CHECKS_H_
