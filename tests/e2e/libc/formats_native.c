// The printf and scanf tables with the system's C library, for comparison.
#include "../../modules/libc/scans.h"

static void printLine(const char* line) { puts(line); }

int main(void) {
  formatsRun(printLine);
  scansRun(printLine);
  return 0;
}
