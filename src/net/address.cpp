// The system side of the device: its errors mapped to the device's codes,
// and addresses between the application's records and the system's.
#include <errno.h>
#include <netinet/in.h>
#include <stddef.h>
#include <string.h>

#include "core/error.h"
#include "core/state.h"
#include "net/internal.h"

int32_t socketErrorCode(int systemError) {
  switch (systemError) {
    case EAGAIN: return ERR_SOCKET_WOULD_BLOCK;
    case EINPROGRESS: return ERR_SOCKET_IN_PROGRESS;
    case EALREADY: return ERR_SOCKET_ALREADY;
    case ENOTSOCK: return ERR_SOCKET_NOT_SOCKET;
    case EADDRINUSE: return ERR_SOCKET_ADDRESS_IN_USE;
    case ENETUNREACH:
    case EHOSTUNREACH: return ERR_SOCKET_UNREACHABLE;
    case ECONNABORTED:
    case ECONNRESET: return ERR_SOCKET_ABORTED;
    case EISCONN: return ERR_SOCKET_CONNECTED;
    case ENOTCONN: return ERR_SOCKET_NOT_CONNECTED;
    case EPIPE: return ERR_SOCKET_BROKEN_PIPE;
    case ETIMEDOUT: return ERR_SOCKET_TIMED_OUT;
    case ECONNREFUSED: return ERR_SOCKET_REFUSED;
    case EBADF:
    case EINVAL:
    case EADDRNOTAVAIL: return ERR_PARAM;
    case EACCES: return ERR_UNAVAIL;
    case EPFNOSUPPORT:
    case EAFNOSUPPORT: return ERR_UNSUPPORTED;
    // A failure the table does not name is still a failure: reporting "no
    // error" beside a failed result would leave the caller nothing to go on.
    default: return ERR_SYSTEM;
  }
}

void socketFailErrno(int systemError) {
  errorSet(DEV_SOCKET, socketErrorCode(systemError),
           systemError == EAGAIN ? SEV_EXPECTED : SEV_FAILURE);
}

uint16_t portToNetwork(uint16_t applicationPort) {
  bool hostOrder = core.moduleMajor == 2 && core.moduleMinor <= 4;
  return hostOrder ? htons(applicationPort) : applicationPort;
}

uint16_t portFromNetwork(uint16_t networkPort) {
  bool hostOrder = core.moduleMajor == 2 && core.moduleMinor <= 4;
  return hostOrder ? ntohs(networkPort) : networkPort;
}

bool addressToSystem(const ruqSocketAddress& address, bool local, sockaddr_storage* out,
                     socklen_t* length) {
  memset(out, 0, sizeof *out);
  if (!local) {
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(out);
    ipv4->sin_family = AF_INET;
    ipv4->sin_addr.s_addr = address.ipv4;
    ipv4->sin_port = portToNetwork(address.port);
    *length = sizeof *ipv4;
    return true;
  }
  auto* unixAddress = reinterpret_cast<sockaddr_un*>(out);
  unixAddress->sun_family = AF_UNIX;
  // The application's path may hold 127 characters; the system's holds 107
  // (and an abstract name one fewer, after its leading zero byte). A longer
  // path is refused rather than cut, which would name another socket.
  size_t pathLength = strnlen(address.path, sizeof address.path);
  size_t room = sizeof unixAddress->sun_path - 1 - (address.abstractName ? 1 : 0);
  if (pathLength > room) return false;
  memcpy(unixAddress->sun_path + (address.abstractName ? 1 : 0), address.path, pathLength);
  // A path is the same name whatever the length given; an abstract name is
  // all the bytes given, so it is given exactly, as other programs (and the
  // names the system picks) have it.
  *length = address.abstractName
                ? socklen_t(offsetof(sockaddr_un, sun_path) + 1 + pathLength)
                : socklen_t(sizeof(sockaddr_un));
  return true;
}

void addressFromSystem(const sockaddr_storage& system, socklen_t length, ruqSocketAddress* out) {
  memset(out, 0, sizeof *out);
  if (system.ss_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(system);
    out->family = RUQ_SOCKET_FAMILY_IPV4;
    out->ipv4 = ipv4.sin_addr.s_addr;
    out->port = portFromNetwork(ipv4.sin_port);
    return;
  }
  out->family = RUQ_SOCKET_FAMILY_LOCAL;
  if (system.ss_family != AF_UNIX) return;
  const auto& unixAddress = reinterpret_cast<const sockaddr_un&>(system);
  size_t pathBytes = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
  if (pathBytes > sizeof unixAddress.sun_path) pathBytes = sizeof unixAddress.sun_path;
  if (pathBytes == 0) return;
  const char* name = unixAddress.sun_path;
  if (name[0] == '\0') {
    out->abstractName = 1;
    name++;
    pathBytes--;
  }
  size_t nameLength = strnlen(name, pathBytes);
  if (nameLength > sizeof out->path - 1) nameLength = sizeof out->path - 1;
  memcpy(out->path, name, nameLength);
}
