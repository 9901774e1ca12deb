// The interface headers must compile as C as well; on ARM this also runs
// their layout checks under the C compiler.
#include <ruq/ruq.h>

int headersCompileAsC(void) {
  ruqSurfaceBlitInfo blit = {0};
  ruqSocketAddress address = {0};
  return (int)sizeof(blit) + (int)sizeof(address);
}
