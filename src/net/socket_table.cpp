// The socket table and its handles: entries, the open list, closing, the
// callbacks a socket owns, and the device's start and stop.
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

constexpr uint32_t ONCE_SOCKET = 12;
constexpr int32_t KEEPALIVE_DEFAULT = 1;

}  // namespace

SocketState sockets;

// The lists of the poll passes under way, innermost first (a callback may
// yield, and so poll again, while an outer pass is raising callbacks).
DispatchList* dispatchLists;

bool deviceOn() {
  if (deviceEnabled(SW_SOCKET)) return true;
  errorSet(DEV_SOCKET, ERR_UNAVAIL, SEV_FAILURE);
  return false;
}

namespace {

// An in-use entry of the table, or null with error 1 (severity 2). The handle
// is only compared, never read, until it is known to be an entry.
ruqSocket* entryOf(const void* handle) {
  uintptr_t first = uintptr_t(&sockets.entries[0]);
  uintptr_t address = uintptr_t(handle);
  if (address >= first && address < first + sizeof sockets.entries &&
      (address - first) % sizeof(ruqSocket) == 0) {
    int index = int((address - first) / sizeof(ruqSocket));
    if (sockets.inUse[index]) return &sockets.entries[index];
  }
  errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
  return nullptr;
}

}  // namespace

ruqSocket* validSocket(const void* handle) { return deviceOn() ? entryOf(handle) : nullptr; }

bool isLocal(const ruqSocket* socket) { return (socket->flags & FLAG_LOCAL) != 0; }

namespace {

void setDescriptorOptions(int descriptor) {
  errorSuspend();
  int keepAlive = configGetRuqInt("SO_KEEPALIVE", KEEPALIVE_DEFAULT);
  errorResume();
  setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive);
  fcntl(descriptor, F_SETFD, fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

}  // namespace

// Takes a free entry for an open descriptor, searching from the hint.
ruqSocket* takeEntry(int descriptor, int32_t type, uint8_t flags) {
  for (int32_t step = 0; step < SOCKET_MAX; step++) {
    int32_t index = (sockets.hint + step) % SOCKET_MAX;
    if (sockets.inUse[index]) continue;
    sockets.inUse[index] = 1;
    sockets.hint = (index + 1) % SOCKET_MAX;
    ruqSocket* socket = &sockets.entries[index];
    memset(socket, 0, sizeof *socket);
    socket->descriptor = descriptor;
    socket->type = type;
    socket->flags = flags;
    setDescriptorOptions(descriptor);
    sockets.open[sockets.openCount++] = socket;
    sockets.count++;
    return socket;
  }
  return nullptr;
}

namespace {

void removeFromList(ruqSocket** list, int32_t* count, ruqSocket* socket) {
  for (int32_t i = 0; i < *count; i++) {
    if (list[i] != socket) continue;
    memmove(&list[i], &list[i + 1], sizeof list[0] * size_t(*count - i - 1));
    (*count)--;
    return;
  }
}

}  // namespace

void closeSocket(ruqSocket* socket) {
  callbacksRemoveOwner(DEV_SOCKET, socket);
  if (socket->flags & FLAG_FIREWALL_OPEN) PDL_SetFirewallPortStatus(socket->firewallPort, 0);
  if (socket->boundPath[0]) unlink(socket->boundPath);
  close(socket->descriptor);
  removeFromList(sockets.open, &sockets.openCount, socket);
  for (DispatchList* list = dispatchLists; list; list = list->outer) {
    for (int32_t i = 0; i < list->count; i++) {
      if (list->sockets[i] == socket) list->sockets[i] = nullptr;
    }
  }
  int index = int(socket - sockets.entries);
  memset(socket, 0, sizeof *socket);
  sockets.inUse[index] = 0;
  sockets.count--;
}

int registerOwned(ruqSocket* socket, int32_t number, ruqSocketCallback callback, void* userData) {
  const void* function = reinterpret_cast<const void*>(callback);
  if (!function) return callbackUnregister(DEV_SOCKET, SOCKET_CALLBACKS, number, nullptr, socket);
  return callbackRegister(DEV_SOCKET, SOCKET_CALLBACKS, number, function, userData, 1, socket);
}

// Removes registrations the host replaces, without the application seeing
// "nothing to remove".
void unregisterQuietly(ruqSocket* socket, int32_t number, const void* function) {
  errorSuspend();
  callbackUnregister(DEV_SOCKET, SOCKET_CALLBACKS, number, function, socket);
  errorResume();
}

namespace {

int socketStart() {
  stateOnceInit(ONCE_SOCKET, &sockets, sizeof sockets);
  lookupStart();
  // A peer that goes away must give EPIPE, never end the process.
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

void socketStop() {
  while (sockets.openCount > 0) closeSocket(sockets.open[sockets.openCount - 1]);
  lookupStop();
  stateOnceClear(ONCE_SOCKET);
}

}  // namespace

const Device socketDevice = {
    .name = "Socket",
    .switchBit = SW_SOCKET,
    .onFailure = StartFailure::Optional,
    .start = socketStart,
    .stop = socketStop,
};
