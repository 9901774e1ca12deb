// The application's socket operations.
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

// The descriptor's local IPv4 port in host byte order, 0 when it has none.
uint16_t localPort(int descriptor) {
  sockaddr_in local;
  socklen_t length = sizeof local;
  if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  // Failure and a family other than IPv4 both come back as 0, which ruqSocketListen takes as no
  // port to open in the firewall.
  if (local.sin_family != AF_INET) return 0;
  return ntohs(local.sin_port);
}

// A null address, or one with neither a path nor an abstract name, is bound with the family field
// alone as its length. Linux answers that by picking an unused abstract name, so the socket still
// gets a name of its own. Otherwise addressToSystem fills in both the address and the length.
// Returns 0, or 1 with the error set.
int32_t bindLocal(ruqSocket* socket, const ruqSocketAddress* address) {
  sockaddr_storage system;
  socklen_t length = sizeof(sa_family_t);
  memset(&system, 0, sizeof system);
  system.ss_family = AF_UNIX;
  bool named = address && (address->path[0] || address->abstractName);
  if (named) {
    if (!addressToSystem(*address, true, &system, &length)) {
      errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
      return 1;
    }
    // A socket file left by an earlier run would make the name "in use".
    // Only a socket file goes: a path naming any other file is refused by
    // bind rather than costing the user that file. An abstract name has no
    // file at all.
    struct stat existing;
    if (!address->abstractName && lstat(address->path, &existing) == 0 && S_ISSOCK(existing.st_mode)) {
      unlink(address->path);
    }
  }
  if (bind(socket->descriptor, reinterpret_cast<sockaddr*>(&system), length) != 0) {
    socketFailErrno(errno);
    return 1;
  }
  // bind creates the file under the process's umask, so the mode is set afterwards to let other
  // users connect. The path is kept only once bind has succeeded, because closeSocket unlinks
  // boundPath and must not remove a file this socket did not create. The copy stops one byte short
  // of the field and takeEntry zeroed the entry, so the text stays terminated.
  if (named && !address->abstractName) {
    chmod(address->path, 0666);
    // It fits: addressToSystem took it.
    memcpy(socket->boundPath, address->path, strnlen(address->path, sizeof socket->boundPath - 1));
  }
  socket->flags |= FLAG_BOUND;
  return 0;
}

// A null address binds to every local interface. address->ipv4 goes into s_addr as it stands, so
// it has to be in network byte order already, while the port is converted by portToNetwork.
int32_t bindIpv4(ruqSocket* socket, const ruqSocketAddress* address) {
  sockaddr_in system;
  memset(&system, 0, sizeof system);
  system.sin_family = AF_INET;
  if (address) {
    system.sin_addr.s_addr = address->ipv4;
    system.sin_port = portToNetwork(address->port);
  } else {
    system.sin_addr.s_addr = htonl(INADDR_ANY);
  }
  // Port 0, whether given or left by a null address, falls back to ZV_CLIENT_PORT. If the variable
  // is unset, or its text does not begin with a number, the port stays 0 and the kernel picks a
  // free one.
  if (system.sin_port == 0) {
    const char* clientPort = getenv("ZV_CLIENT_PORT");
    if (clientPort) system.sin_port = htons(uint16_t(strtol(clientPort, nullptr, 10)));
  }
  if (bind(socket->descriptor, reinterpret_cast<sockaddr*>(&system), sizeof system) != 0) {
    socketFailErrno(errno);
    return 1;
  }
  socket->flags |= FLAG_BOUND;
  return 0;
}

// Returns 1 with the error set for bad arguments, 0 for good ones. A null buffer passes only with
// length 0. Negative lengths have to stop here because the callers cast to size_t, where -1 would
// become the largest possible size.
int socketsBufferArguments(const void* buffer, int32_t length) {
  if (length < 0 || (!buffer && length > 0)) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  return 0;
}

// MSG_NOSIGNAL makes a send to a stream peer that has gone fail with EPIPE instead of raising
// SIGPIPE. MSG_MORE lets the kernel hold back a partial packet until more data follows.
int sendFlags(int32_t flags) { return MSG_NOSIGNAL | ((flags & RUQ_SOCKET_MORE) ? MSG_MORE : 0); }
int receiveFlags(int32_t flags) { return (flags & RUQ_SOCKET_MORE) ? MSG_MORE : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The application's slots.

extern "C" ruqSocket* ruqSocketCreate(int32_t type, int32_t family) {
  if (!deviceOn()) return nullptr;
  // The cast also catches negative values: -1 becomes 4294967295 and fails the same comparison.
  // The family check below works the same way.
  if (uint32_t(type) > RUQ_SOCKET_UDP) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  // Checked before the descriptor is opened: takeEntry returns null when the table is full, and
  // nothing would then close the descriptor.
  if (sockets.count >= SOCKET_MAX) {
    errorSet(DEV_SOCKET, ERR_TOO_MANY, SEV_FAILURE);
    return nullptr;
  }
  if (uint32_t(family) > RUQ_SOCKET_FAMILY_LOCAL) {
    errorSet(DEV_SOCKET, ERR_UNSUPPORTED, SEV_FAILURE);
    return nullptr;
  }
  bool local = family == RUQ_SOCKET_FAMILY_LOCAL;
  bool udp = type == RUQ_SOCKET_UDP;
  int descriptor = ::socket(local ? AF_UNIX : AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM,
                            (udp && !local) ? IPPROTO_UDP : 0);
  if (descriptor < 0) {
    socketFailErrno(errno);
    return nullptr;
  }
  return takeEntry(descriptor, type, local ? FLAG_LOCAL : 0);
}

extern "C" int32_t ruqSocketBind(ruqSocket* handle, const ruqSocketAddress* address,
                                 int32_t reuseAddress) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return 1;
  // A successful connect sets FLAG_BOUND too, so a connected socket is refused here just like one
  // that was bound before.
  if (socket->flags & FLAG_BOUND) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  // SO_REUSEADDR is consulted by bind, so it has to be set first.
  if (reuseAddress) {
    int on = 1;
    setsockopt(socket->descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  return isLocal(socket) ? bindLocal(socket, address) : bindIpv4(socket, address);
}

extern "C" int32_t ruqSocketListen(ruqSocket* handle, int32_t backlog) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return 1;
  if (listen(socket->descriptor, backlog) != 0) {
    socketFailErrno(errno);
    return 1;
  }
  // An armed socket is watched for reading by the poll, which disarms it and then raises the
  // accept callback. The port is looked up only after listen because listen itself gives an
  // unbound IPv4 socket a port.
  socket->flags |= FLAG_ACCEPT_ARMED;
  // Only IPv4 ports go through the platform's firewall; a local socket has none.
  uint16_t port = isLocal(socket) ? 0 : localPort(socket->descriptor);
  // The flag keeps a second listen from opening the port again. The port is stored because
  // closeSocket needs it to close the firewall.
  if (port != 0 && !(socket->flags & FLAG_FIREWALL_OPEN)) {
    PDL_SetFirewallPortStatus(port, 1);
    socket->firewallPort = port;
    socket->flags |= FLAG_FIREWALL_OPEN;
  }
  return 0;
}

// Takes one waiting connection or returns null. When accept fails, the callback is registered for
// the poll to raise later; after a success the callback given here is left unregistered.
extern "C" ruqSocket* ruqSocketAccept(ruqSocket* handle, ruqSocketAddress* peer,
                                      ruqSocketCallback callback, void* userData) {
  ruqSocket* listening = validSocket(handle);
  if (!listening) return nullptr;
  // Refused before accept is called, so the connection stays in the kernel's queue and can be
  // taken once an entry is free.
  if (sockets.count >= SOCKET_MAX) {
    errorSet(DEV_SOCKET, ERR_TOO_MANY, SEV_FAILURE);
    return nullptr;
  }
  // No function is never registered, so an accept without one leaves the
  // registrations as they are.
  if (callback) unregisterQuietly(listening, RUQ_SOCKET_CB_ACCEPT, reinterpret_cast<const void*>(callback));
  sockaddr_storage system;
  socklen_t length = sizeof system;
  int descriptor = accept(listening->descriptor, reinterpret_cast<sockaddr*>(&system), &length);
  if (descriptor < 0) {
    // The listening socket is non-blocking, so EAGAIN for an empty queue is an ordinary result,
    // hence SEV_EXPECTED where other failures use SEV_FAILURE.
    errorSet(DEV_SOCKET, socketErrorCode(errno), SEV_EXPECTED);
    if (callback) {
      callbackRegister(DEV_SOCKET, SOCKET_CALLBACKS, RUQ_SOCKET_CB_ACCEPT,
                       reinterpret_cast<const void*>(callback), userData, 1, listening);
    }
    return nullptr;
  }
  if (peer) addressFromSystem(system, length, peer);
  // The poll disarms the socket before it raises the accept callback. Taking a connection arms it
  // again, so that the next one is announced too.
  listening->flags |= FLAG_ACCEPT_ARMED;
  // Only FLAG_LOCAL carries over. With FLAG_FIREWALL_OPEN copied as well, closing this connection
  // would make a firewall call for a port it never opened.
  return takeEntry(descriptor, RUQ_SOCKET_TCP, uint8_t(listening->flags & FLAG_LOCAL));
}

// Returns 0 only when the connection stands at once. On a non-blocking TCP socket the usual first
// result is 1 with ERR_SOCKET_IN_PROGRESS, and each poll then repeats the attempt while a connect
// callback is registered. Without a callback the caller has to call again itself, and gets
// ERR_SOCKET_ALREADY while the attempt is still running.
extern "C" int32_t ruqSocketConnect(ruqSocket* handle, const ruqSocketAddress* address,
                                    ruqSocketCallback callback, void* userData) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return 1;
  // Checked before the callback is taken, so that no callback waits on a
  // connect that was never made.
  if (!address) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  // Registered before the attempt, because an immediate success or failure is reported through
  // this callback too.
  if (callback) {
    unregisterQuietly(socket, RUQ_SOCKET_CB_CONNECT, nullptr);
    callbackRegister(DEV_SOCKET, SOCKET_CALLBACKS, RUQ_SOCKET_CB_CONNECT,
                     reinterpret_cast<const void*>(callback), userData, 1, socket);
  }
  // Kept in the entry because the poll's later attempts read the address from there, when the
  // caller's copy may be gone.
  socket->connectAddress = *address;
  int failure = 0;
  ConnectOutcome outcome = socketTryConnect(socket, &failure);
  if (outcome == CONNECTED) {
    // Set before the callback runs, since the callback may close the socket and so zero its entry.
    socket->flags |= FLAG_BOUND;
    socketRaiseConnected(socket, 0);
    return 0;
  }
  if (outcome == UNDER_WAY) {
    errorSet(DEV_SOCKET, failure == EALREADY ? ERR_SOCKET_ALREADY : ERR_SOCKET_IN_PROGRESS,
             SEV_FAILURE);
    return 1;
  }
  // socketTryConnect leaves failure at 0 in this case, so there is no errno to translate.
  if (outcome == ADDRESS_UNUSABLE) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
  } else {
    socketFailErrno(failure);
  }
  socketRaiseConnected(socket, 1);
  return 1;
}

extern "C" int32_t ruqSocketClose(ruqSocket* handle) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return 1;
  // This marks the entry unused, so the old handle fails in validSocket until takeEntry gives the
  // entry out again.
  closeSocket(socket);
  return 0;
}

extern "C" int32_t ruqSocketReadable(ruqSocket* handle, ruqSocketCallback callback, void* userData) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return 1;
  // A null callback unregisters instead. The poll raises this callback with removeAfter set, so
  // the application registers again to hear of more data.
  return registerOwned(socket, RUQ_SOCKET_CB_READABLE, callback, userData);
}

extern "C" int32_t ruqSocketWritable(ruqSocket* handle, ruqSocketCallback callback, void* userData) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return 1;
  return registerOwned(socket, RUQ_SOCKET_CB_WRITABLE, callback, userData);
}

extern "C" int32_t ruqSocketRecv(ruqSocket* handle, void* buffer, int32_t length, int32_t flags) {
  ruqSocket* socket = validSocket(handle);
  if (!socket || socketsBufferArguments(buffer, length)) return -1;
  ssize_t received = recv(socket->descriptor, buffer, size_t(length), receiveFlags(flags));
  if (received < 0) {
    socketFailErrno(errno);
    return -1;
  }
  // On a stream, 0 means the peer has finished sending, or that length was 0. Having no data yet
  // is -1 with the error for EAGAIN, as the descriptor is non-blocking.
  return int32_t(received);
}

extern "C" int32_t ruqSocketSend(ruqSocket* handle, const void* data, int32_t length, int32_t flags) {
  ruqSocket* socket = validSocket(handle);
  if (!socket || socketsBufferArguments(data, length)) return -1;
  ssize_t sent = send(socket->descriptor, data, size_t(length), sendFlags(flags));
  if (sent < 0) {
    socketFailErrno(errno);
    return -1;
  }
  // This can be less than length on a stream when the kernel's buffer is nearly full; the rest is
  // for the caller to send.
  return int32_t(sent);
}

extern "C" int32_t ruqSocketRecvFrom(ruqSocket* handle, void* buffer, int32_t length, int32_t flags,
                                     ruqSocketAddress* sender) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return -1;
  if (socket->type != RUQ_SOCKET_UDP) {
    errorSet(DEV_SOCKET, ERR_UNSUPPORTED, SEV_FAILURE);
    return -1;
  }
  if (!(socket->flags & FLAG_BOUND)) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return -1;
  }
  if (socketsBufferArguments(buffer, length)) return -1;
  sockaddr_storage system;
  socklen_t systemLength = sizeof system;
  // A sender without a name may leave this untouched, and addressFromSystem then sees a zero
  // family rather than stack contents.
  memset(&system, 0, sizeof system);
  // MSG_TRUNC: the datagram's whole length, so a caller can tell it was cut.
  ssize_t received = recvfrom(socket->descriptor, buffer, size_t(length),
                              receiveFlags(flags) | MSG_TRUNC,
                              reinterpret_cast<sockaddr*>(&system), &systemLength);
  if (received < 0) {
    socketFailErrno(errno);
    return -1;
  }
  if (sender) addressFromSystem(system, systemLength, sender);
  // The result can exceed length: a 25-byte datagram read into a 10-byte buffer returns 25, with
  // only 10 bytes written. Callers must not use it as the count of valid bytes without comparing
  // it to length.
  return int32_t(received);
}

extern "C" int32_t ruqSocketSendTo(ruqSocket* handle, const void* data, int32_t length, int32_t flags,
                                   const ruqSocketAddress* address) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return -1;
  if (socket->type != RUQ_SOCKET_UDP) {
    errorSet(DEV_SOCKET, ERR_UNSUPPORTED, SEV_FAILURE);
    return -1;
  }
  if (socketsBufferArguments(data, length)) return -1;
  sockaddr_storage system;
  socklen_t systemLength;
  // The null test has to come first, as it guards the dereference. systemLength has no value until
  // addressToSystem succeeds.
  if (!address || !addressToSystem(*address, isLocal(socket), &system, &systemLength)) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return -1;
  }
  ssize_t sent = sendto(socket->descriptor, data, size_t(length), sendFlags(flags),
                        reinterpret_cast<sockaddr*>(&system), systemLength);
  // The system gives the socket a local address with its first datagram.
  socket->flags |= FLAG_BOUND;
  if (sent < 0) {
    socketFailErrno(errno);
    return -1;
  }
  return int32_t(sent);
}

namespace {

using NameQuery = int (*)(int, sockaddr*, socklen_t*);

// Common body of the two name calls, which differ only in the query they pass. getpeername fails
// on a socket without a peer, which comes back as 1 with the error taken from errno.
int32_t readName(ruqSocket* handle, ruqSocketAddress* address, NameQuery query) {
  ruqSocket* socket = validSocket(handle);
  if (!socket) return 1;
  if (!address) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  sockaddr_storage system;
  socklen_t length = sizeof system;
  // For an unnamed local socket the system fills in the family alone, so the rest has to be zero
  // already.
  memset(&system, 0, sizeof system);
  if (query(socket->descriptor, reinterpret_cast<sockaddr*>(&system), &length) != 0) {
    socketFailErrno(errno);
    return 1;
  }
  addressFromSystem(system, length, address);
  return 0;
}

int localName(int descriptor, sockaddr* address, socklen_t* length) {
  return getsockname(descriptor, address, length);
}
int peerName(int descriptor, sockaddr* address, socklen_t* length) {
  return getpeername(descriptor, address, length);
}

}  // namespace

extern "C" int32_t ruqSocketGetLocalName(ruqSocket* handle, ruqSocketAddress* address) {
  return readName(handle, address, localName);
}

extern "C" int32_t ruqSocketGetPeerName(ruqSocket* handle, ruqSocketAddress* address) {
  return readName(handle, address, peerName);
}

extern "C" int32_t ruqSocketGetInt(int32_t property) {
  if (!deviceOn()) return -1;
  switch (property) {
    case RUQ_SOCKET_PROP_MAX: return SOCKET_MAX;
    case 1:
    case 2:
    case 6: return 1;
    default:
      errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
      return -1;
  }
}

// The buffer is static, so each call overwrites the string returned before it and a caller must
// copy what it wants to keep. The result is never null; errors give an empty string.
extern "C" const char* ruqSocketGetString(int32_t property) {
  static char text[65];
  text[0] = '\0';
  if (!deviceOn()) return text;
  switch (property) {
    case RUQ_SOCKET_STR_DOMAIN:
      if (getdomainname(text, sizeof text - 1) != 0) text[0] = '\0';
      break;
    case RUQ_SOCKET_STR_HOST:
      if (gethostname(text, sizeof text - 1) != 0) text[0] = '\0';
      break;
    case 5: break;
    default: errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE); break;
  }
  // gethostname need not terminate a name it cuts short. It is offered 64 bytes, and the 65th is
  // set to zero here.
  text[sizeof text - 1] = '\0';
  return text;
}
