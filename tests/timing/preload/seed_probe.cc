// A small GiNaC program for the seed-slot tests, and a stand-in for graphinv
// in graphinv-time's tests. It reads standard input to its end, calls time()
// twice around an optional sleep of GRAPHINV_PROBE_SLEEP seconds (as graphinv
// does around the inversion, so that the inversion clock times the sleep), and
// prints where typeid(GiNaC::symbol)'s name lies, the hash of an expression,
// a number drawn from CLN's default random state, and the inverse of a 3-by-3
// matrix of symbols, one normalised entry a line.
// Built with GRAPHINV_PROBE_STANDS_IN (graphinv_stand_in, the SEED_PROBE of
// graphinv-time's tests), it inverts that matrix between its two time() calls
// instead, after the sleep, and writes graphinv's lines and nothing else:
// graphinv-time checks both of a run.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <typeinfo>

#include <cln/random.h>
#include <ginac/ginac.h>

namespace {

void sleep_as_asked() {
  if (const char* seconds = std::getenv("GRAPHINV_PROBE_SLEEP")) {
    sleep(static_cast<unsigned>(std::atoi(seconds)));
  }
}

#if GRAPHINV_PROBE_STANDS_IN
// graphinv's lines around the timed inversion.
void run() {
  const GiNaC::symbol a("a"), b("b"), c("c"), d("d");
  const GiNaC::matrix matrix = {{-1, a, 0}, {0, -1, b}, {c, d, -1}};
  std::cout << "Building the names_map\nBuilding the adjacency matrix\nTrying inversion\n";
  const time_t start = time(nullptr);
  sleep_as_asked();
  const GiNaC::matrix inverse = matrix.inverse();
  const time_t end = time(nullptr);
  std::cout << end - start << " seconds to invert\nTrying copying\n"
            << "Trying multiplication by -1\nSuccess\n";
}
#else
void run() {
  time(nullptr);
  sleep_as_asked();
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
}
#endif

}  // namespace

int main() {
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  run();
  return 0;
}
