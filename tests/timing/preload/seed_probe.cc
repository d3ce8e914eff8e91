// A small GiNaC program for the seed-slot tests, and a stand-in for graphinv
// in graphinv-time's tests. It reads standard input to its end, calls time()
// twice around an optional sleep of GRAPHINV_PROBE_SLEEP seconds (as graphinv
// does around the inversion, so that the inversion clock times the sleep), and
// prints where typeid(GiNaC::symbol)'s name lies, the hash of an expression,
// a number drawn from CLN's default random state, and the inverse of a 3-by-3
// matrix of symbols, one normalised entry a line.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <typeinfo>

#include <cln/random.h>
#include <ginac/ginac.h>

int main() {
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  time(nullptr);
  if (const char* seconds = std::getenv("GRAPHINV_PROBE_SLEEP")) {
    sleep(static_cast<unsigned>(std::atoi(seconds)));
  }
  time(nullptr);

  const GiNaC::symbol a("a"), b("b"), c("c"), d("d");
  std::cout << "type_name " << static_cast<const void*>(typeid(GiNaC::symbol).name()) << "\n";
  std::cout << "hash " << GiNaC::pow(a + 2 * b, 3).expand().gethash() << "\n";
  std::cout << "random " << cln::random32() << "\n";
  const GiNaC::matrix matrix = {{-1, a, 0}, {0, -1, b}, {c, d, -1}};
  const GiNaC::matrix inverse = matrix.inverse();
  for (unsigned i = 0; i < inverse.nops(); ++i) {
    std::cout << "entry " << inverse.op(i).normal() << "\n";
  }
  return 0;
}
