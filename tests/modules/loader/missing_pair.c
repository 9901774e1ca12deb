// Imports two functions the host does not export, one name the beginning of
// the other, for the host's list of missing functions (packed with
// ALLOW_MISSING_IMPORTS; the tests reorder the names in the file).
#include <ruq/ruq.h>

extern void ruqLoaderMissing(void);
extern void ruqLoaderMissingLonger(void);

int main(void) {
  ruqDebugTraceLine("missing pair: should never run");
  ruqLoaderMissing();
  ruqLoaderMissingLonger();
  return 0;
}
