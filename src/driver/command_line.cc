/*
 * Starts from the defaults and only ever switches verbose on, so a repeated "-v" changes nothing.
 */
#include "driver/command_line.h"

#include <cstring>

namespace graphinv {

run_options scan_arguments(int argc, const char* const* argv) {
  run_options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) options.verbose = true;
  }
  return options;
}

}  // namespace graphinv
