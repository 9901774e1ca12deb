# Warnings are errors in both builds; large-file interfaces everywhere, since
# 32-bit readdir fails with EOVERFLOW on 64-bit inode numbers without them.
# Bounded copies that cut long texts are deliberate here, and designated
# initialisers leave unnamed fields zero on purpose.
add_compile_options(-Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-format-truncation)
endif()
add_compile_definitions(_FILE_OFFSET_BITS=64 _GNU_SOURCE)

if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a build with AddressSanitizer: it has a build
# (and preset) of its own, for the code that other threads share.
if(ZV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(ZV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZV_FUZZ needs clang")
  endif()
  # Coverage instrumentation for the code under fuzzing; only the fuzz
  # executables link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Source coverage of what a run reached, for llvm-cov (scripts/fuzz-coverage).
if(ZV_COVERAGE)
  add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
  add_link_options(-fprofile-instr-generate)
endif()

if(ZV_ARM)
  # libgcc's atomics on ARMv5/6 call into libatomic.
  link_libraries(atomic)
  # gcc notes a parameter-passing change of GCC 7.1 on every use of such
  # types; everything here is built by one compiler.
  add_compile_options(-Wno-psabi)
endif()
