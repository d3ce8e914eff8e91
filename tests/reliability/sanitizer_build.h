// Whether this test was built with AddressSanitizer, whose shadow memory
// takes terabytes of address space: address-space limits cannot apply then.
#ifndef GRAPHINV_TESTS_RELIABILITY_SANITIZER_BUILD_H_
#define GRAPHINV_TESTS_RELIABILITY_SANITIZER_BUILD_H_

namespace graphinv_test {

inline bool address_sanitizer_present() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_RELIABILITY_SANITIZER_BUILD_H_
