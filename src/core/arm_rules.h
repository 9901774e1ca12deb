// Rules of the ARM target that x86-64 forgives. An instruction or a word the
// thunks load as a word must lie on a 4-byte boundary: on the device a
// misaligned entry faults (SIGBUS) or executes as something else. The other
// builds check the rule where the host writes such words, so that their tests
// and fuzzers find what would only fault on the device.
#pragma once

#include <stdint.h>

inline void armRuleWordAligned(const void* address) {
#if !defined(__arm__)
  if (reinterpret_cast<uintptr_t>(address) & 3) __builtin_trap();
#else
  (void)address;
#endif
}
