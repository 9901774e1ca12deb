// The printf and scanf tables in a module: each line as a trace line.
#include <ruq/ruq.h>

#include "scans.h"

int main(void) {
  formatsRun(ruqDebugTraceLine);
  scansRun(ruqDebugTraceLine);
  return 0;
}
