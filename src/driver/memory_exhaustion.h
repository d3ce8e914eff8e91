// Memory running out inside the number libraries that GiNaC builds on.
#ifndef GRAPHINV_DRIVER_MEMORY_EXHAUSTION_H_
#define GRAPHINV_DRIVER_MEMORY_EXHAUSTION_H_

namespace graphinv {

// Makes memory running out in CLN and GMP end the run like memory running
// out anywhere else: with "graphinv: out of memory" and status 2, instead of
// CLN's own "Out of virtual memory." error and GMP's abort. Afterwards a
// failed CLN allocation raises std::bad_alloc, as operator new does. GMP
// requires its allocation functions never to return without memory, so a
// failed GMP allocation flushes standard output, writes the line to standard
// error and ends the process with status 2 at once. Call it before the first
// stage; allocations made before then are unaffected.
void route_library_memory_exhaustion();

}  // namespace graphinv

#endif  // GRAPHINV_DRIVER_MEMORY_EXHAUSTION_H_
