// What the socket operations and the address operations share: the system
// error mapping, the application's port convention and address records.
#pragma once

#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <ruq/socket.h>

constexpr int32_t SOCKET_CALLBACKS = RUQ_SOCKET_CALLBACK_COUNT;

enum SocketFlag : uint8_t {
  FLAG_BOUND = 0x1,
  FLAG_LOCAL = 0x2,
  FLAG_ACCEPT_ARMED = 0x4,
  FLAG_FIREWALL_OPEN = 0x8,
};

// The table entry whose address is the application's handle.
struct ruqSocket {
  int descriptor;
  int32_t type;  // RUQ_SOCKET_TCP or RUQ_SOCKET_UDP
  uint8_t flags;
  uint16_t firewallPort;  // host byte order, while FLAG_FIREWALL_OPEN
  // The file of a bound local socket, removed again when it closes.
  char boundPath[sizeof(sockaddr_un::sun_path)];
  ruqSocketAddress connectAddress;
};

// The sockets a poll pass is raising callbacks for. A socket closed by one
// of the callbacks is struck out (set to null) in every list under way, so
// the rest of the pass skips it.
struct DispatchList {
  ruqSocket* sockets[RUQ_SOCKET_MAX];
  int32_t count;
  DispatchList* outer;
};
void dispatchListEnter(DispatchList* list);
void dispatchListLeave(DispatchList* list);

// Copies the open sockets, in creation order; returns how many.
int32_t socketsOpen(ruqSocket** out);

// Raises a callback of the socket at once; the connect result travels as the
// system data word itself (0 connected, 1 failed).
int32_t socketRaise(ruqSocket* socket, int32_t number, void* data, int removeAfter);
void socketRaiseConnected(ruqSocket* socket, int32_t failed);

// One attempt at the socket's stored connect address; a failure leaves its
// errno in *failure.
enum ConnectOutcome { CONNECTED, UNDER_WAY, FAILED, ADDRESS_UNUSABLE };
ConnectOutcome socketTryConnect(ruqSocket* socket, int* failure);

// Records the device error for a system errno: would-block is an expected
// condition (severity 0), everything else a failure.
void socketFailErrno(int systemError);
// The device code a system errno maps to.
int32_t socketErrorCode(int systemError);

// Ports as the application's module writes them: modules built for 2.0 to
// 2.4 keep them in host byte order, all others in network byte order.
uint16_t portToNetwork(uint16_t applicationPort);
uint16_t portFromNetwork(uint16_t networkPort);

// A system address from the application's record; false when it cannot be
// expressed (a local path too long for the system's address).
bool addressToSystem(const ruqSocketAddress& address, bool local, sockaddr_storage* out,
                     socklen_t* length);
// The application's record from a system address (the record is cleared first).
void addressFromSystem(const sockaddr_storage& system, socklen_t length, ruqSocketAddress* out);

// The lookup's part of the device: start and stop, and its step in the poll.
void lookupStart();
void lookupStop();
void lookupPoll();

// ---- The table (socket_table.cpp).
constexpr int32_t SOCKET_MAX = RUQ_SOCKET_MAX;

struct SocketState {
  ruqSocket entries[SOCKET_MAX];
  uint8_t inUse[SOCKET_MAX];
  int32_t count;
  int32_t hint;
  // Open sockets in creation order.
  ruqSocket* open[SOCKET_MAX];
  int32_t openCount;
};
extern SocketState sockets;

// The lists of the poll passes under way, innermost first (a callback may
// yield, and so poll again, while an outer pass is raising callbacks).
extern DispatchList* dispatchLists;

// True when the device is switched on, else false with its error recorded.
bool deviceOn();
ruqSocket* validSocket(const void* handle);
bool isLocal(const ruqSocket* socket);
ruqSocket* takeEntry(int descriptor, int32_t type, uint8_t flags);
void closeSocket(ruqSocket* socket);
int registerOwned(ruqSocket* socket, int32_t number, ruqSocketCallback callback, void* userData);
void unregisterQuietly(ruqSocket* socket, int32_t number, const void* function);
