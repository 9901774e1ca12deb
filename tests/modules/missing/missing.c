// Imports a function the host does not export, for the host's own report of
// missing functions (packed with ALLOW_MISSING_IMPORTS).
#include <ruq/ruq.h>

extern void notAHostFunction(void);

int main(void) {
  ruqDebugTraceLine("missing: should never run");
  notAHostFunction();
  return 0;
}
