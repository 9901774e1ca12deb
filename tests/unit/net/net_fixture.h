// What the socket tests share: the device started as an application sees it,
// a loop that serves the poll until something has happened, and the records
// the callbacks leave.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <vector>

#include <ruq/socket.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "net/socket.h"

namespace nettest {

struct Event {
  ruqSocket* socket;
  intptr_t tag;  // the user data the callback was registered with
  uintptr_t data;
};

inline std::vector<Event>& events() {
  static std::vector<Event> recorded;
  return recorded;
}

inline int32_t recordEvent(ruqSocket* socket, void* data, void* userData) {
  events().push_back({socket, intptr_t(userData), uintptr_t(data)});
  return 0;
}

inline int countTagged(intptr_t tag) {
  int count = 0;
  for (const Event& event : events()) count += event.tag == tag;
  return count;
}

// Serves the poll until `done` holds; the deadline only keeps a broken test
// from hanging, nothing depends on how soon things happen.
inline bool pollUntil(const std::function<bool()>& done, int seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    socketPoll();
    sched_yield();
  }
  return true;
}

inline ruqSocketAddress ipv4Address(const char* dotted, uint16_t port) {
  ruqSocketAddress address;
  memset(&address, 0, sizeof address);
  address.family = RUQ_SOCKET_FAMILY_IPV4;
  address.ipv4 = inet_addr(dotted);
  address.port = htons(port);  // the convention of modules built for 2.5 and later
  return address;
}

inline ruqSocketAddress localAddress(const char* path, bool abstract) {
  ruqSocketAddress address;
  memset(&address, 0, sizeof address);
  address.family = RUQ_SOCKET_FAMILY_LOCAL;
  strncpy(address.path, path, sizeof address.path - 1);
  address.abstractName = abstract ? 1 : 0;
  return address;
}

// A plain system socket for the peer's side.
inline int peerListener(int type, uint16_t* port) {
  int descriptor = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  if (type == SOCK_STREAM && listen(descriptor, 8) != 0) return -1;
  socklen_t length = sizeof address;
  getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return descriptor;
}

inline uint16_t boundPort(ruqSocket* socket) {
  ruqSocketAddress local;
  if (ruqSocketGetLocalName(socket, &local) != 0) return 0;
  return ntohs(local.port);
}

class SocketDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS | SW_SOCKET), 0);
    errorEnableForApp();
    core.moduleMajor = 4;
    core.moduleMinor = 25;
    events().clear();
  }
  void TearDown() override {
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
    core.moduleMajor = core.moduleMinor = 0;
  }
};

}  // namespace nettest
