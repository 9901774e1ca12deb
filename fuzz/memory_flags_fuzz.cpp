// The "MemFlags" setting comes from the module's configuration.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/memory.h>

#include "diag/message.h"
#include "memory/memory_state.h"

namespace {
// Answers any message at once, so a run never waits for a person.
int quiet(const char*, int) { return ANSWER_CONTINUE; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  errorSetPresenter(quiet);
  char text[256];
  // Keeps one byte for the terminator: 300 input bytes are cut to 255, and text[255] takes the
  // zero.
  size_t length = size < sizeof text - 1 ? size : sizeof text - 1;
  memcpy(text, data, length);
  text[length] = 0;
  uint32_t flags = memoryParseFlags(text, "MemFlags0");
  const uint32_t known = RUQ_MEMORY_NO_MSG_ON_FAIL | RUQ_MEMORY_USE_STACK_ALLOCATOR | RUQ_MEMORY_INACTIVE |
                         RUQ_MEMORY_OS_DIRECT;
  // Whatever the text, a bit outside these four ends the run as a crash.
  if (flags & ~known) abort();
  return 0;
}
