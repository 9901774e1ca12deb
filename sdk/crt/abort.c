// abort() says that it was called and from where before the module ends:
// without it, a failed assert() or a library's abort() ends a game with a
// bare exit status and the developer has nothing to go on.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <ruq/debug.h>

#include "crt.h"

extern char __ruq_image_start[];

uint32_t ruqCrtModuleOffset(const void* address) {
  return (uint32_t)(((uintptr_t)address & ~(uintptr_t)1) - (uintptr_t)__ruq_image_start);
}

void ruqCrtHex(char* out, uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  out[0] = '0';
  out[1] = 'x';
  for (int i = 0; i < 8; i++) out[2 + i] = digits[(value >> (28 - 4 * i)) & 15];
  out[10] = 0;
}

void ruqCrtAbortWith(const char* const* lines, int count) {
  fflush(stdout);
  fflush(stderr);
  for (int i = 0; i < count; i++) ruqDebugTraceLine(lines[i]);
  _exit(RUQ_ABORT_STATUS);
}

void abort(void) {
  // The return address is the instruction after the call; the call itself
  // (a 4-byte BL in ARM and Thumb code alike) starts 4 bytes before it.
  char offset[11];
  ruqCrtHex(offset, ruqCrtModuleOffset(__builtin_return_address(0)) - 4);
  char line[96] = "abort() called at module offset ";
  int length = 0;
  while (line[length]) length++;
  for (int i = 0; offset[i]; i++) line[length++] = offset[i];
  const char tail[] = "; ruqdump --addr names the function";
  for (int i = 0; tail[i]; i++) line[length++] = tail[i];
  line[length] = 0;
  const char* lines[] = {line};
  ruqCrtAbortWith(lines, 1);
}
