/*
 * Prints the reason through "%s", so percent signs in it stay literal.
 */
#include "driver/exit_status.h"

#include <cstdio>

namespace graphinv {

void report_failure(const char* reason) { std::fprintf(stderr, "graphinv: %s\n", reason); }

}  // namespace graphinv
