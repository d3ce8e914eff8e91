#include "symbolic/inversion_checks.h"

#include <ctime>

#include "io/checked_writes.h"

namespace graphinv {

void run_inversion_checks(const GiNaC::matrix& matrix) {
  put_line("Trying inversion");
  // graphinv-time's inversion clock (timing/preload/inversion_clock.cc) intercepts
  // exactly these two calls of time() to time the inversion finely.
  const std::time_t start = std::time(nullptr);
  GiNaC::matrix inverse_matrix = matrix.inverse();
  const std::time_t end = std::time(nullptr);
  print_output("%.f seconds to invert\n", std::difftime(end, start));

  put_line("Trying copying");
  {
    const GiNaC::matrix copy(inverse_matrix);
    inverse_matrix = copy;
  }

  put_line("Trying multiplication by -1");
  {
    const GiNaC::ex scalar(-1);
    const GiNaC::matrix product = inverse_matrix.mul_scalar(scalar);
    inverse_matrix = product;
  }

  put_line("Success");
}

}  // namespace graphinv
