// The printf table with the system's C library, for comparison.
#include "../../modules/libc/formats.h"

static void printLine(const char* line) { puts(line); }

int main(void) {
  formatsRun(printLine);
  return 0;
}
