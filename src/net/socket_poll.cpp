// What the poll takes from the socket table: the open sockets, the lists of
// the passes under way, raising a socket's callbacks and a connect attempt.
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

// The pass works on a copy because callbacks may open or close sockets, which shifts sockets.open.
// out needs room for openCount pointers.
int32_t socketsOpen(ruqSocket** out) {
  memcpy(out, sockets.open, sizeof out[0] * size_t(sockets.openCount));
  return sockets.openCount;
}

// While linked, the list has its closed sockets set to null by closeSocket. The list belongs to
// the caller and must be unlinked by dispatchListLeave before it goes out of scope, innermost
// first.
void dispatchListEnter(DispatchList* list) {
  list->outer = dispatchLists;
  dispatchLists = list;
}

void dispatchListLeave(DispatchList* list) { dispatchLists = list->outer; }

int32_t socketRaise(ruqSocket* socket, int32_t number, void* data, int removeAfter) {
  return callbackDispatch(DEV_SOCKET, number, data, nullptr, socket, removeAfter);
}

void socketRaiseConnected(ruqSocket* socket, int32_t failed) {
  // The data pointer carries the number itself: null for success, 1 for failure.
  socketRaise(socket, RUQ_SOCKET_CB_CONNECT, reinterpret_cast<void*>(uintptr_t(failed)), 1);
}

ConnectOutcome socketTryConnect(ruqSocket* socket, int* failure) {
  sockaddr_storage system;
  socklen_t length;
  if (!addressToSystem(socket->connectAddress, isLocal(socket), &system, &length)) {
    return ADDRESS_UNUSABLE;
  }
  if (connect(socket->descriptor, reinterpret_cast<sockaddr*>(&system), length) == 0) return CONNECTED;
  *failure = errno;
  // Repeating connect is how a pending attempt is queried: EALREADY while it runs, then success,
  // EISCONN or the real error. EAGAIN comes from a local socket whose listener's queue is full.
  if (*failure == EISCONN) return CONNECTED;
  if (*failure == EINPROGRESS || *failure == EALREADY || *failure == EAGAIN) return UNDER_WAY;
  return FAILED;
}
