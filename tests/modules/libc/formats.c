// The printf table in a module: each line as a trace line.
#include <ruq/ruq.h>

#include "formats.h"

int main(void) {
  formatsRun(ruqDebugTraceLine);
  return 0;
}
