// Stand-in for the socket device until it is built.
#include "core/device.h"

PENDING_DEVICE(socketDevice, "Socket", SW_SOCKET, Optional)
