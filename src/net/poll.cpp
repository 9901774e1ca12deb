// The poll of the application's yield: repeated connects, then one
// zero-timeout look at every socket someone is waiting on.
#include <errno.h>
#include <poll.h>
#include <string.h>

#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "net/internal.h"
#include "net/socket.h"

namespace {

enum : uint8_t { WATCH_READ = 1, WATCH_WRITE = 2 };

// Repeats the connect of every socket that waits on one; the attempt that
// succeeds or fails raises the callback, which takes it off.
void repeatConnects(DispatchList* list) {
  for (int32_t i = 0; i < list->count; i++) {
    ruqSocket* socket = list->sockets[i];
    if (!socket || !callbackExists(DEV_SOCKET, RUQ_SOCKET_CB_CONNECT, socket)) continue;
    int failure = 0;
    ConnectOutcome outcome = socketTryConnect(socket, &failure);
    if (outcome == CONNECTED) socket->flags |= FLAG_BOUND;
    if (outcome != UNDER_WAY) socketRaiseConnected(socket, outcome == CONNECTED ? 0 : 1);
  }
}

uint8_t watchFor(ruqSocket* socket) {
  uint8_t watch = 0;
  if ((socket->flags & FLAG_ACCEPT_ARMED) || callbackExists(DEV_SOCKET, RUQ_SOCKET_CB_READABLE, socket)) {
    watch |= WATCH_READ;
  }
  if (callbackExists(DEV_SOCKET, RUQ_SOCKET_CB_WRITABLE, socket)) watch |= WATCH_WRITE;
  return watch;
}

}  // namespace

void socketPoll() {
  if (!deviceEnabled(SW_SOCKET)) return;
  lookupPoll();

  DispatchList list;
  list.count = socketsOpen(list.sockets);
  dispatchListEnter(&list);
  repeatConnects(&list);

  pollfd watched[RUQ_SOCKET_MAX];
  uint8_t watching[RUQ_SOCKET_MAX];
  int32_t watchedCount = 0;
  for (int32_t i = 0; i < list.count; i++) {
    ruqSocket* socket = list.sockets[i];
    uint8_t watch = socket ? watchFor(socket) : 0;
    if (!watch) continue;
    short events = short(((watch & WATCH_READ) ? POLLIN : 0) | ((watch & WATCH_WRITE) ? POLLOUT : 0));
    watched[watchedCount] = {socket->descriptor, events, 0};
    watching[watchedCount] = watch;
    list.sockets[watchedCount++] = socket;
  }
  list.count = watchedCount;

  // poll in place of select: the same answer for a zero timeout, with no
  // limit on descriptor numbers.
  int ready = watchedCount > 0 ? poll(watched, nfds_t(watchedCount), 0) : 0;
  if (ready < 0) socketFailErrno(errno);
  for (int32_t i = 0; ready > 0 && i < watchedCount; i++) {
    // A hang-up or an error makes a socket both readable and writable, as
    // select reports it: the next call on it tells what happened.
    short events = watched[i].revents;
    bool readable = events & (POLLIN | POLLHUP | POLLERR);
    bool writable = events & (POLLOUT | POLLHUP | POLLERR);
    if (list.sockets[i] && writable && (watching[i] & WATCH_WRITE)) {
      socketRaise(list.sockets[i], RUQ_SOCKET_CB_WRITABLE, nullptr, 1);
    }
    if (!list.sockets[i] || !readable || !(watching[i] & WATCH_READ)) continue;
    if (list.sockets[i]->flags & FLAG_ACCEPT_ARMED) {
      list.sockets[i]->flags &= uint8_t(~FLAG_ACCEPT_ARMED);
      socketRaise(list.sockets[i], RUQ_SOCKET_CB_ACCEPT, nullptr, 0);
    }
    if (list.sockets[i]) socketRaise(list.sockets[i], RUQ_SOCKET_CB_READABLE, nullptr, 1);
  }
  dispatchListLeave(&list);
}
