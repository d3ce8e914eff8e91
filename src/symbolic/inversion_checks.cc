#include "symbolic/inversion_checks.h"

#include <cstdio>
#include <ctime>

namespace graphinv {

void run_inversion_checks(const GiNaC::matrix& matrix) {
  std::puts("Trying inversion");
  const std::time_t start = std::time(nullptr);
  GiNaC::matrix inverse_matrix = matrix.inverse();
  const std::time_t end = std::time(nullptr);
  std::printf("%.f seconds to invert\n", std::difftime(end, start));

  std::puts("Trying copying");
  {
    const GiNaC::matrix copy(inverse_matrix);
    inverse_matrix = copy;
  }

  std::puts("Trying multiplication by -1");
  {
    const GiNaC::ex scalar(-1);
    const GiNaC::matrix product = inverse_matrix.mul_scalar(scalar);
    inverse_matrix = product;
  }

  std::puts("Success");
}

}  // namespace graphinv
