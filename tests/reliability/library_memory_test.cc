// Memory running out inside CLN and GMP, the number libraries under GiNaC,
// must end the run like memory running out anywhere else.
#include "driver/memory_exhaustion.h"

#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#include <cln/malloc.h>
#include <ginac/ginac.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include "reliability/sanitizer_build.h"

// Under AddressSanitizer a failed malloc must return null, as it does
// without it, for the failure to reach the allocation functions under test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace graphinv {
namespace {

constexpr std::size_t impossible_size = std::numeric_limits<std::ptrdiff_t>::max();

TEST(LibraryMemory, AFailedClnAllocationRaisesBadAlloc) {
  route_library_memory_exhaustion();
  EXPECT_THROW(cln::malloc_hook(impossible_size), std::bad_alloc);
  void* memory = cln::malloc_hook(64);  // and a possible one still succeeds
  EXPECT_NE(memory, nullptr);
  cln::free_hook(memory);
}

TEST(LibraryMemory, AFailedGmpAllocationEndsTheRunWithStatusTwo) {
  route_library_memory_exhaustion();
  void* (*allocate)(std::size_t) = nullptr;
  void* (*reallocate)(void*, std::size_t, std::size_t) = nullptr;
  mp_get_memory_functions(&allocate, &reallocate, nullptr);
  EXPECT_EXIT(allocate(impossible_size), testing::ExitedWithCode(2), "graphinv: out of memory\n$");
  EXPECT_EXIT(reallocate(allocate(16), 16, impossible_size), testing::ExitedWithCode(2),
              "graphinv: out of memory\n$");
}

// Computes a power whose digits do not fit in 64 MiB of address space.
// CLN multiplies through GMP, whose own handler would print its message and
// abort; routed, the process ends with the run's status instead.
[[noreturn]] void compute_a_power_too_large_for_the_limit() {
  route_library_memory_exhaustion();
  const rlim_t size = rlim_t{64} << 20;
  const rlimit limit{size, size};
  setrlimit(RLIMIT_AS, &limit);
  const GiNaC::ex power = GiNaC::pow(GiNaC::numeric(3), GiNaC::numeric(500000000));
  std::exit(power.is_zero() ? 3 : 4);  // either way not the expected ending
}

TEST(LibraryMemory, ALargePowerUnderAnAddressSpaceLimitEndsWithStatusTwo) {
  if (graphinv_test::address_sanitizer_present())
    GTEST_SKIP() << "the sanitizer's shadow memory needs the space";
  EXPECT_EXIT(compute_a_power_too_large_for_the_limit(), testing::ExitedWithCode(2),
              "graphinv: out of memory\n$");
}

}  // namespace
}  // namespace graphinv
