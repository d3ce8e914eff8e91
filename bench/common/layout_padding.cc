// Built by the seed study (bench/bench_seeds.py), once per size, as a library
// of nothing but an uninitialised array of GRAPHINV_LAYOUT_PAGES pages.
// Preloaded first, it is mapped before the libraries the program needs, and
// the address space it takes moves every one of them by that many pages:
// with address-space randomisation off, one size is one layout, run after
// run. The study uses it to move libginac with its seeds fixed, and to lay
// out the same graph in several fixed layouts.
#include <cstddef>

#ifndef GRAPHINV_LAYOUT_PAGES
#error "GRAPHINV_LAYOUT_PAGES must be defined"
#endif

namespace {
constexpr std::size_t page_bytes = 4096;
// At least one byte, so that layout 0 is a valid array too.
constexpr std::size_t padding_bytes =
    GRAPHINV_LAYOUT_PAGES > 0 ? GRAPHINV_LAYOUT_PAGES * page_bytes : 1;
}  // namespace

// Visible, so that neither compiler nor linker drops it.
extern "C" __attribute__((visibility("default"))) char graphinv_layout_padding[padding_bytes];
char graphinv_layout_padding[padding_bytes];
