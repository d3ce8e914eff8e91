// Memory running out inside the number libraries that GiNaC builds on.
#ifndef GRAPHINV_DRIVER_MEMORY_EXHAUSTION_H_
#define GRAPHINV_DRIVER_MEMORY_EXHAUSTION_H_

namespace graphinv {

// Makes memory running out in CLN and GMP end the run as it does elsewhere,
// with "graphinv: out of memory" and status 2: CLN's allocations then throw
// std::bad_alloc, and GMP's, which must not return empty-handed, end the
// process at once. Call it before the first stage.
void route_library_memory_exhaustion();

}  // namespace graphinv

#endif  // GRAPHINV_DRIVER_MEMORY_EXHAUSTION_H_
