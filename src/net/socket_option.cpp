// Socket options for "ruqExtSocketOpt".
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ruq/ext.h>
#include <ruq/socket.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/ext.h"
#include "core/state.h"
#include "net/internal.h"
#include "platform/pdl.h"

namespace {

// The level and name pair that setsockopt and getsockopt take to identify one option.
struct OptionName {
  int level;
  int name;
};

// Leaves out unwritten for an unknown option, so it may be read only after a true result.
bool optionName(int32_t option, OptionName* out) {
  switch (option) {
    case RUQ_SOCKET_OPT_TCP_NODELAY: *out = {IPPROTO_TCP, TCP_NODELAY}; return true;
    case RUQ_SOCKET_OPT_KEEPALIVE: *out = {SOL_SOCKET, SO_KEEPALIVE}; return true;
    case RUQ_SOCKET_OPT_BROADCAST: *out = {SOL_SOCKET, SO_BROADCAST}; return true;
    case RUQ_SOCKET_OPT_ADD_MEMBERSHIP: *out = {IPPROTO_IP, IP_ADD_MEMBERSHIP}; return true;
    case RUQ_SOCKET_OPT_DROP_MEMBERSHIP: *out = {IPPROTO_IP, IP_DROP_MEMBERSHIP}; return true;
    default: return false;
  }
}

ruqSocket* optionSocket(void* handle, int32_t option, const void* value, int32_t length,
                        OptionName* name) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return nullptr;
  // Lengths of 0 and below stop here because the callers cast to socklen_t, which is unsigned: -1
  // would become 4294967295. name is filled in last, so it is valid exactly when a socket is
  // returned.
  if (!value || length <= 0 || !optionName(option, name)) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  return socket;
}

}  // namespace

// The value goes to the kernel unconverted, so it must have the option's own layout: an int for
// TCP_NODELAY, an ip_mreq for the membership options.
int32_t socketOptionSet(void* handle, int32_t option, const void* value, int32_t length) {
  OptionName name;
  ruqSocket* socket = optionSocket(handle, option, value, length, &name);
  if (!socket) return 1;
  if (setsockopt(socket->descriptor, name.level, name.name, value, socklen_t(length)) != 0) {
    socketFailErrno(errno);
    return 1;
  }
  return 0;
}

int32_t socketOptionGet(void* handle, int32_t option, void* value, int32_t length) {
  OptionName name;
  ruqSocket* socket = optionSocket(handle, option, value, length, &name);
  if (!socket) return 1;
  // getsockopt changes size to the number of bytes it wrote. That number stays here; the caller
  // learns only 0 or 1.
  socklen_t size = socklen_t(length);
  if (getsockopt(socket->descriptor, name.level, name.name, value, &size) != 0) {
    socketFailErrno(errno);
    return 1;
  }
  return 0;
}
