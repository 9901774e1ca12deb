// With "DisableSocket" set, every socket operation reports the device as
// unavailable.
#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  RUQ_CHECK(ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4) == 0);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_UNAVAIL);
  RUQ_CHECK_EQ(ruqSocketGetInt(RUQ_SOCKET_PROP_MAX), -1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_UNAVAIL);
  ruqSocketAddress address;
  RUQ_CHECK_EQ(ruqInetLookup("localhost", &address, 0, 0), 1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_UNAVAIL);
  return ruqTestExit();
}
