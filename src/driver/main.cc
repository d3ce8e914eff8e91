// graphinv: times the symbolic inversion of a graph's matrix E - I.
#include "driver/run_sequence.h"

int main(int argc, char** argv) { return graphinv::run_program(argc, argv); }
