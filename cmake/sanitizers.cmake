# Applied to every target of the build. A finding stops the program, so the
# test that ran it fails. GiNaC, CLN and GMP themselves stay uninstrumented.
if(GRAPHINV_SANITIZE OR GRAPHINV_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every target defined after this point links the suppressions.
  add_library(graphinv_sanitizer_suppressions OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_suppressions.cc)
  link_libraries(graphinv_sanitizer_suppressions)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # With -fsanitize=address, g++ 12 warns falsely inside libstdc++'s <regex>.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(GRAPHINV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "GRAPHINV_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage feedback for the fuzzer in all code; only the fuzzer links libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
