/*
 * Drives the socket calls against plain system sockets as peers and checks results, error codes
 * and severities. The callback tests share one path: register recordEvent with a numeric tag, let
 * pollUntil run socketPoll until the event log shows that tag, then count its entries. SetUp and
 * connectPair empty that shared log, so counts start from there. Twenty further polls show that a
 * callback does not come again, or does not come at all. Error codes are read right after the call
 * they belong to, because a later call replaces them. Sockets left open at the end are closed when
 * TearDown stops the device.
 */
#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include <ruq/ext.h>

#include "net/internal.h"
#include "net_fixture.h"
#include "platform/pdl.h"

namespace {

using namespace nettest;

class Sockets : public SocketDevice {};

// A connected TCP pair: the module's socket and the peer's descriptor.
struct TcpPair {
  // The destructor leaves this one alone: it belongs to the device, which closes it when TearDown
  // stops it. The pair is local to the test body, so its two descriptors are closed before that.
  ruqSocket* socket = nullptr;
  // -1 marks a descriptor that is not held, so a pair left half built by a failed assertion closes
  // just what it has. A test that closes peer itself must put -1 back, or the destructor closes
  // the same number again.
  int peer = -1;
  int listener = -1;
  ~TcpPair() {
    if (peer >= 0) close(peer);
    if (listener >= 0) close(listener);
  }
};

// A failed assertion returns from this function alone, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop as well. The pair is filled in step by step through the pointer,
// which lets its destructor clean up after a partial run.
void connectPair(TcpPair* pair) {
  uint16_t port = 0;
  pair->listener = peerListener(SOCK_STREAM, &port);
  ASSERT_GE(pair->listener, 0);
  pair->socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ASSERT_NE(pair->socket, nullptr);
  ruqSocketAddress address = ipv4Address("127.0.0.1", port);
  // The connect does not block: it may finish at once with 0 or report that it is under way, and
  // both are fine here. The callback with tag 1 is awaited in either case.
  ASSERT_EQ(ruqSocketConnect(pair->socket, &address, recordEvent, reinterpret_cast<void*>(1)) == 0 ||
                ruqSocketGetError() == ERR_SOCKET_IN_PROGRESS,
            true);
  pair->peer = accept(pair->listener, nullptr, nullptr);
  ASSERT_GE(pair->peer, 0);
  ASSERT_TRUE(pollUntil([] { return countTagged(1) == 1; }));
  events().clear();
}

// A port nothing listens on: taken from the system and given back.
uint16_t unusedPort(int type) {
  uint16_t port = 0;
  int descriptor = peerListener(type, &port);
  close(descriptor);
  return port;
}

TEST_F(Sockets, TheTableHoldsThirtyTwoAndFreesAnEntryOnClose) {
  std::vector<ruqSocket*> open;
  for (int i = 0; i < RUQ_SOCKET_MAX; i++) {
    ruqSocket* socket = ruqSocketCreate(i % 2, i % 3 == 0 ? RUQ_SOCKET_FAMILY_LOCAL : RUQ_SOCKET_FAMILY_IPV4);
    ASSERT_NE(socket, nullptr) << "socket " << i;
    open.push_back(socket);
  }
  EXPECT_EQ(ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4), nullptr);
  EXPECT_EQ(ruqSocketGetError(), ERR_TOO_MANY);
  // Accepting needs an entry too.
  EXPECT_EQ(ruqSocketAccept(open[1], nullptr, nullptr, nullptr), nullptr);
  // open[1] was never bound or set to listen, yet the error is about the table, so the check for a
  // free entry comes first.
  EXPECT_EQ(ruqSocketGetError(), ERR_TOO_MANY);
  ASSERT_EQ(ruqSocketClose(open[7]), 0);
  ruqSocket* again = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(ruqSocketGetError(), ERR_NONE);

  // Makes room again, so that the bad creations below are refused for their arguments and not for
  // a full table.
  ASSERT_EQ(ruqSocketClose(again), 0);
  struct BadCreate {
    int32_t type, family, error;
  };
  // Each row breaks one argument and keeps the other valid. A bad type is a wrong parameter, while
  // a bad family is reported as unsupported: {0, 2} passes the type check and fails on the family.
  for (BadCreate bad : std::vector<BadCreate>{{2, 0, ERR_PARAM}, {-1, 0, ERR_PARAM}, {0, 2, ERR_UNSUPPORTED},
                                              {1, -1, ERR_UNSUPPORTED}}) {
    EXPECT_EQ(ruqSocketCreate(bad.type, bad.family), nullptr) << bad.type << "/" << bad.family;
    EXPECT_EQ(ruqSocketGetError(), bad.error) << bad.type << "/" << bad.family;
  }
}

TEST_F(Sockets, PropertiesAndTexts) {
  struct IntCase {
    int32_t property, value, error;
  };
  // Property 3 lies between numbers that are answered and is still refused, so the valid
  // properties do not form one unbroken range. A refused property returns -1 as well as setting
  // the error.
  for (IntCase c : std::vector<IntCase>{{0, 32, 0}, {1, 1, 0}, {2, 1, 0}, {6, 1, 0}, {3, -1, ERR_PARAM},
                                        {-1, -1, ERR_PARAM}}) {
    EXPECT_EQ(ruqSocketGetInt(c.property), c.value) << c.property;
    EXPECT_EQ(ruqSocketGetError(), c.error) << c.property;
  }
  char host[65] = "";
  gethostname(host, sizeof host - 1);
  EXPECT_STREQ(ruqSocketGetString(RUQ_SOCKET_STR_HOST), host);
  EXPECT_STREQ(ruqSocketGetString(5), "");
  EXPECT_STREQ(ruqSocketGetString(9), "");
  EXPECT_EQ(ruqSocketGetError(), ERR_PARAM);
}

// Every operation refuses what is not an open socket of the table, without
// reading through the pointer.
TEST_F(Sockets, HandlesThatAreNotOpenSocketsAreRefused) {
  ruqSocket* closed = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocket* live = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ASSERT_EQ(ruqSocketClose(closed), 0);
  int foreign = 0;
  // Four kinds of bad handle: a real entry that has been closed, null, memory outside the table,
  // and an address 4 bytes into a live entry, which a check of the table's bounds alone would let
  // through.
  ruqSocket* handles[] = {closed, nullptr, reinterpret_cast<ruqSocket*>(&foreign),
                          reinterpret_cast<ruqSocket*>(reinterpret_cast<char*>(live) + 4)};
  char buffer[8];
  ruqSocketAddress address = ipv4Address("127.0.0.1", 9);
  // Each lambda tells whether its call failed in its own way: 1 from calls that return a status,
  // -1 from the transfers, null from Accept. That lets a single loop try each handle with each
  // operation.
  std::vector<std::pair<const char*, std::function<bool(ruqSocket*)>>> operations = {
      {"Bind", [&](ruqSocket* s) { return ruqSocketBind(s, nullptr, 0) == 1; }},
      {"Listen", [&](ruqSocket* s) { return ruqSocketListen(s, 1) == 1; }},
      {"Accept", [&](ruqSocket* s) { return ruqSocketAccept(s, nullptr, nullptr, nullptr) == nullptr; }},
      {"Connect", [&](ruqSocket* s) { return ruqSocketConnect(s, &address, nullptr, nullptr) == 1; }},
      {"Close", [&](ruqSocket* s) { return ruqSocketClose(s) == 1; }},
      {"Readable", [&](ruqSocket* s) { return ruqSocketReadable(s, recordEvent, nullptr) == 1; }},
      {"Writable", [&](ruqSocket* s) { return ruqSocketWritable(s, recordEvent, nullptr) == 1; }},
      {"Recv", [&](ruqSocket* s) { return ruqSocketRecv(s, buffer, 8, 0) == -1; }},
      {"Send", [&](ruqSocket* s) { return ruqSocketSend(s, buffer, 8, 0) == -1; }},
      {"RecvFrom", [&](ruqSocket* s) { return ruqSocketRecvFrom(s, buffer, 8, 0, nullptr) == -1; }},
      {"SendTo", [&](ruqSocket* s) { return ruqSocketSendTo(s, buffer, 8, 0, &address) == -1; }},
      {"GetLocalName", [&](ruqSocket* s) { return ruqSocketGetLocalName(s, &address) == 1; }},
      {"GetPeerName", [&](ruqSocket* s) { return ruqSocketGetPeerName(s, &address) == 1; }},
  };
  for (ruqSocket* handle : handles) {
    for (auto& [name, operation] : operations) {
      EXPECT_TRUE(operation(handle)) << name << " on " << handle;
      EXPECT_EQ(ruqSocketGetError(), ERR_PARAM) << name << " on " << handle;
      // Misuse marks a mistake of the caller. The would-block case in other tests is SEV_EXPECTED,
      // and a reset connection or a port in use is SEV_FAILURE.
      EXPECT_EQ(errorSeverity(DEV_SOCKET), SEV_MISUSE) << name << " on " << handle;
    }
  }
  // Nothing was written through the foreign pointer, and the live socket still closes normally
  // although a handle pointing into its entry was tried with Close.
  EXPECT_EQ(foreign, 0);
  EXPECT_EQ(ruqSocketClose(live), 0);
}

TEST_F(Sockets, EveryOperationFailsWhileTheDeviceIsOff) {
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ASSERT_NE(socket, nullptr);
  // The open socket goes down with the device. Using its handle afterwards reports the device as
  // unavailable and not a bad parameter, so the device's state is checked before the handle.
  devicesStop(SW_SOCKET);
  char buffer[4];
  ruqSocketAddress address = ipv4Address("127.0.0.1", 9);
  EXPECT_EQ(ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4), nullptr);
  EXPECT_EQ(ruqSocketGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqSocketSendTo(socket, buffer, 4, 0, &address), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqSocketGetInt(0), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqInetLookup("localhost", &address, nullptr, nullptr), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_UNAVAIL);
}

TEST_F(Sockets, ConnectReportsOnceThroughTheCallback) {
  uint16_t port = 0;
  int listener = peerListener(SOCK_STREAM, &port);
  ASSERT_GE(listener, 0);
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress address = ipv4Address("127.0.0.1", port);
  int32_t result = ruqSocketConnect(socket, &address, recordEvent, reinterpret_cast<void*>(1));
  // A loopback connect can finish at once, so the checks for a connect under way run only when the
  // call returned 1. The callback is required either way.
  if (result == 1) {
    EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_IN_PROGRESS);
    // A second call while the first is still under way.
    if (ruqSocketConnect(socket, &address, nullptr, nullptr) == 1) {
      EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_ALREADY);
    }
  }
  ASSERT_TRUE(pollUntil([] { return countTagged(1) > 0; }));
  for (int i = 0; i < 20; i++) socketPoll();
  ASSERT_EQ(countTagged(1), 1);
  EXPECT_EQ(events()[0].socket, socket);
  // The callback's data is 0 for a connection made; the refused connect further down gets 1.
  EXPECT_EQ(events()[0].data, 0u);
  ruqSocketAddress peer;
  ASSERT_EQ(ruqSocketGetPeerName(socket, &peer), 0);
  EXPECT_EQ(ntohs(peer.port), port);
  EXPECT_EQ(peer.ipv4, inet_addr("127.0.0.1"));
  // Connected already: success at once, and the callback at once.
  EXPECT_EQ(ruqSocketConnect(socket, &address, recordEvent, reinterpret_cast<void*>(2)), 0);
  EXPECT_EQ(countTagged(2), 1);
  close(listener);

  // Nobody listening: the callback hears of the failure, once.
  ruqSocket* refused = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress nowhere = ipv4Address("127.0.0.1", unusedPort(SOCK_STREAM));
  if (ruqSocketConnect(refused, &nowhere, recordEvent, reinterpret_cast<void*>(3)) == 1) {
    int32_t code = ruqSocketGetError();
    EXPECT_TRUE(code == ERR_SOCKET_IN_PROGRESS || code == ERR_SOCKET_REFUSED) << code;
  }
  ASSERT_TRUE(pollUntil([] { return countTagged(3) > 0; }));
  for (int i = 0; i < 20; i++) socketPoll();
  ASSERT_EQ(countTagged(3), 1);
  EXPECT_EQ(events().back().data, 1u);

  EXPECT_EQ(ruqSocketConnect(refused, nullptr, recordEvent, nullptr), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_PARAM);
}

TEST_F(Sockets, ReadableAndWritableFireOncePerRegistration) {
  TcpPair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(&pair));
  ruqSocket* socket = pair.socket;

  ASSERT_EQ(ruqSocketWritable(socket, recordEvent, reinterpret_cast<void*>(4)), 0);
  // A second registration while one is pending is refused with ERR_ALREADY and leaves the first in
  // place, so the count below is 1 and not 2.
  EXPECT_EQ(ruqSocketWritable(socket, recordEvent, reinterpret_cast<void*>(4)), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_ALREADY);
  ASSERT_TRUE(pollUntil([] { return countTagged(4) > 0; }));
  for (int i = 0; i < 20; i++) socketPoll();
  EXPECT_EQ(countTagged(4), 1);

  ASSERT_EQ(ruqSocketReadable(socket, recordEvent, reinterpret_cast<void*>(3)), 0);
  for (int i = 0; i < 20; i++) socketPoll();
  // The registration stays pending through these polls, and it is the one that fires once "ping"
  // has been sent.
  EXPECT_EQ(countTagged(3), 0) << "readable with nothing sent";
  char buffer[16];
  EXPECT_EQ(ruqSocketRecv(socket, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
  EXPECT_EQ(errorSeverity(DEV_SOCKET), SEV_EXPECTED);

  ASSERT_EQ(send(pair.peer, "ping", 4, 0), 4);
  ASSERT_TRUE(pollUntil([] { return countTagged(3) > 0; }));
  // The data is still there, but the registration is used up.
  for (int i = 0; i < 20; i++) socketPoll();
  EXPECT_EQ(countTagged(3), 1);
  EXPECT_EQ(events().back().socket, socket);
  // The 4 bytes are still unread, and that alone makes the new registration fire. A module can
  // therefore read part of the data and register again for the rest without waiting for new data.
  ASSERT_EQ(ruqSocketReadable(socket, recordEvent, reinterpret_cast<void*>(3)), 0);
  ASSERT_TRUE(pollUntil([] { return countTagged(3) == 2; }));
  EXPECT_EQ(ruqSocketRecv(socket, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(memcmp(buffer, "ping", 4), 0);

  // A null function takes the registration back.
  ASSERT_EQ(ruqSocketReadable(socket, recordEvent, reinterpret_cast<void*>(3)), 0);
  ASSERT_EQ(ruqSocketReadable(socket, nullptr, nullptr), 0);
  ASSERT_EQ(send(pair.peer, "more", 4, 0), 4);
  for (int i = 0; i < 20; i++) socketPoll();
  // Still 2 although "more" was sent, because the withdrawn registration raises nothing. Those 4
  // bytes stay unread until the receive near the end.
  EXPECT_EQ(countTagged(3), 2);

  // Sends with the "more" flag, and the peer's orderly close.
  EXPECT_EQ(ruqSocketSend(socket, "ab", 2, RUQ_SOCKET_MORE), 2);
  EXPECT_EQ(ruqSocketSend(socket, "cd", 2, 0), 2);
  char got[4];
  ASSERT_EQ(recv(pair.peer, got, 4, MSG_WAITALL), 4);
  EXPECT_EQ(memcmp(got, "abcd", 4), 0);
  // Closes just the peer's sending half. The unread "more" has to come out first; the end of the
  // stream shows as 0 only after it.
  shutdown(pair.peer, SHUT_WR);
  ASSERT_TRUE(pollUntil([&] { return ruqSocketRecv(socket, buffer, 4, 0) == 4; }));
  EXPECT_EQ(memcmp(buffer, "more", 4), 0);
  ASSERT_TRUE(pollUntil([&] { return ruqSocketRecv(socket, buffer, 4, 0) == 0; }));
}

TEST_F(Sockets, APeerThatResetsGivesAbortedThenBrokenPipe) {
  TcpPair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(&pair));
  ASSERT_EQ(send(pair.peer, "half", 4, 0), 4);
  // Linger switched on with a time of zero makes close send a reset in place of the orderly end,
  // so the module gets an error and not a receive of 0.
  linger hard = {1, 0};
  setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(pair.peer);
  pair.peer = -1;
  char buffer[16];
  int32_t code = ERR_NONE;
  ASSERT_TRUE(pollUntil([&] {
    // Data such as the 4 bytes of "half" may still arrive before the reset, so a result of 0 or
    // more keeps waiting, and so does would-block. A real error ends the loop, with its code kept
    // for the check.
    if (ruqSocketRecv(pair.socket, buffer, sizeof buffer, 0) >= 0) return false;
    code = ruqSocketGetError();
    return code != ERR_SOCKET_WOULD_BLOCK;
  }));
  EXPECT_EQ(code, ERR_SOCKET_ABORTED);
  EXPECT_EQ(errorSeverity(DEV_SOCKET), SEV_FAILURE);
  // Writing to the dead connection reports the broken pipe; no signal ends us.
  EXPECT_EQ(ruqSocketSend(pair.socket, "x", 1, 0), -1);
  code = ruqSocketGetError();
  EXPECT_TRUE(code == ERR_SOCKET_BROKEN_PIPE || code == ERR_SOCKET_ABORTED) << code;
}

TEST_F(Sockets, AcceptFiresOncePerArmingAndOpensTheFirewall) {
  ruqSocket* listening = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress any = ipv4Address("127.0.0.1", 0);
  ASSERT_EQ(ruqSocketBind(listening, &any, 1), 0);
  // A socket can be bound once: repeating the call with the same arguments is a parameter error.
  EXPECT_EQ(ruqSocketBind(listening, &any, 1), 1) << "bound twice";
  EXPECT_EQ(ruqSocketGetError(), ERR_PARAM);
  // Firewall calls are compared with this starting count, so the checks hold whatever was recorded
  // earlier.
  int firewallCalls = pdlRecord().firewallCalls;
  ASSERT_EQ(ruqSocketListen(listening, 4), 0);
  uint16_t port = boundPort(listening);
  EXPECT_EQ(pdlRecord().firewallCalls, firewallCalls + 1);
  EXPECT_EQ(pdlRecord().firewallPort, port);
  EXPECT_EQ(pdlRecord().firewallOpen, 1);

  EXPECT_EQ(ruqSocketAccept(listening, nullptr, recordEvent, reinterpret_cast<void*>(2)), nullptr);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
  EXPECT_EQ(errorSeverity(DEV_SOCKET), SEV_EXPECTED);
  // Asking again replaces the registration rather than failing; asking
  // without a callback keeps it.
  EXPECT_EQ(ruqSocketAccept(listening, nullptr, recordEvent, reinterpret_cast<void*>(2)), nullptr);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
  EXPECT_EQ(ruqSocketAccept(listening, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);

  int clients[2];
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(port);
  for (int& client : clients) {
    client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
  }
  ASSERT_TRUE(pollUntil([] { return countTagged(2) > 0; }));
  // Connections are waiting, but the socket is not armed again until an
  // accept succeeds.
  for (int i = 0; i < 20; i++) socketPoll();
  EXPECT_EQ(countTagged(2), 1);
  EXPECT_EQ(events()[0].socket, listening);

  // A success takes the registration back and arms the socket again: the
  // application accepts until the queue is empty, and the failure that
  // ends the loop registers the callback anew.
  ruqSocketAddress peer;
  // A filler other than zero, so the checks of family and ipv4 show that the accept really wrote
  // them.
  memset(&peer, 0xAB, sizeof peer);
  ruqSocket* first = ruqSocketAccept(listening, &peer, recordEvent, reinterpret_cast<void*>(2));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(peer.family, RUQ_SOCKET_FAMILY_IPV4);
  EXPECT_EQ(peer.ipv4, inet_addr("127.0.0.1"));
  EXPECT_NE(peer.port, 0);
  ruqSocket* second = ruqSocketAccept(listening, nullptr, recordEvent, reinterpret_cast<void*>(2));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // Two accepts have emptied the queue. This failing call registers tag 2 again, which is what
  // lets the third client below raise the second event.
  EXPECT_EQ(ruqSocketAccept(listening, nullptr, recordEvent, reinterpret_cast<void*>(2)), nullptr);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
  for (int i = 0; i < 20; i++) socketPoll();
  EXPECT_EQ(countTagged(2), 1) << "nothing waiting";
  // This connection is not accepted, so the twenty polls after its event run with it still waiting
  // and must not raise another.
  int third = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(third, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
  ASSERT_TRUE(pollUntil([] { return countTagged(2) == 2; }));
  for (int i = 0; i < 20; i++) socketPoll();
  EXPECT_EQ(countTagged(2), 2);
  close(third);

  // The accepted sockets are non-blocking like any other.
  char buffer[4];
  EXPECT_EQ(ruqSocketRecv(second, buffer, 4, 0), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
  ASSERT_EQ(send(clients[0], "hi", 2, 0), 2);
  ASSERT_TRUE(pollUntil([&] { return ruqSocketRecv(first, buffer, 4, 0) == 2; }));

  ASSERT_EQ(ruqSocketClose(listening), 0);
  // Closing the listener adds one firewall call, for the same port with the open flag at 0. The
  // total of 2 also shows that accepting connections made none.
  EXPECT_EQ(pdlRecord().firewallCalls, firewallCalls + 2);
  EXPECT_EQ(pdlRecord().firewallPort, port);
  EXPECT_EQ(pdlRecord().firewallOpen, 0);
  for (int client : clients) close(client);
}

TEST_F(Sockets, APortInUseIsReported) {
  uint16_t port = 0;
  int holder = peerListener(SOCK_STREAM, &port);
  ASSERT_GE(holder, 0);
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress address = ipv4Address("127.0.0.1", port);
  EXPECT_EQ(ruqSocketBind(socket, &address, 0), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_ADDRESS_IN_USE);
  EXPECT_EQ(errorSeverity(DEV_SOCKET), SEV_FAILURE);
  close(holder);
}

TEST_F(Sockets, DatagramsWithTheirSenders) {
  ruqSocket* tcp = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocket* udp = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  char buffer[256];
  ruqSocketAddress sender;
  EXPECT_EQ(ruqSocketRecvFrom(tcp, buffer, 10, 0, &sender), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_UNSUPPORTED);
  EXPECT_EQ(ruqSocketSendTo(tcp, buffer, 10, 0, &sender), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_UNSUPPORTED);
  // Before the bind, receiving on a datagram socket is a parameter error. After it, the same call
  // on an empty queue gives would-block, so a module can tell a missing step from missing data.
  EXPECT_EQ(ruqSocketRecvFrom(udp, buffer, 10, 0, &sender), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_PARAM) << "not bound";

  ruqSocketAddress local = ipv4Address("127.0.0.1", 0);
  ASSERT_EQ(ruqSocketBind(udp, &local, 0), 0);
  EXPECT_EQ(ruqSocketRecvFrom(udp, buffer, 10, 0, &sender), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);

  uint16_t peerPort = 0;
  int peer = peerListener(SOCK_DGRAM, &peerPort);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(boundPort(udp));
  std::string datagram(100, 'd');
  ASSERT_EQ(sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target), 100);
  ASSERT_EQ(ruqSocketReadable(udp, recordEvent, reinterpret_cast<void*>(3)), 0);
  ASSERT_TRUE(pollUntil([] { return countTagged(3) == 1; }));
  // The whole length of a datagram that did not fit.
  memset(buffer, 0, sizeof buffer);
  // 10 bytes are copied and 100 is returned, so a caller has to compare the result with its buffer
  // size before using it as a length. The zero at index 10 shows that the copy stopped at the
  // limit.
  EXPECT_EQ(ruqSocketRecvFrom(udp, buffer, 10, 0, &sender), 100);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, 'd'));
  EXPECT_EQ(buffer[10], 0);
  EXPECT_EQ(sender.family, RUQ_SOCKET_FAMILY_IPV4);
  EXPECT_EQ(sender.ipv4, inet_addr("127.0.0.1"));
  EXPECT_EQ(ntohs(sender.port), peerPort);

  ruqSocketAddress back = ipv4Address("127.0.0.1", peerPort);
  EXPECT_EQ(ruqSocketSendTo(udp, "reply", 5, 0, &back), 5);
  EXPECT_EQ(recv(peer, buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(ruqSocketSendTo(udp, "reply", 5, 0, nullptr), -1);
  EXPECT_EQ(ruqSocketGetError(), ERR_PARAM);

  // Sending first gives the socket its address: it can receive from then on.
  ruqSocket* sendsFirst = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  EXPECT_EQ(ruqSocketSendTo(sendsFirst, "hello", 5, 0, &back), 5);
  socklen_t length = sizeof target;
  // Overwrites target and length with the sender's address, which is how the test learns the port
  // that sendsFirst was given and can answer it.
  ASSERT_EQ(recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&target), &length), 5);
  ASSERT_EQ(sendto(peer, "answer", 6, 0, reinterpret_cast<sockaddr*>(&target), length), 6);
  ASSERT_TRUE(pollUntil([&] { return ruqSocketRecvFrom(sendsFirst, buffer, sizeof buffer, 0, nullptr) == 6; }));
  EXPECT_EQ(std::string(buffer, 6), "answer");
  close(peer);
}

// Modules built for 2.0 to 2.4 write ports in host byte order, all others in
// network byte order; the host converts on the way in and on the way out.
TEST_F(Sockets, ThePortOrderFollowsTheModulesVersion) {
  uint16_t port = 0;
  int listener = peerListener(SOCK_STREAM, &port);
  struct Case {
    uint8_t major, minor;
    uint16_t field;
  };
  // Minor versions 4 and 5 of major 2 sit on either side of the change, while 1.6 and 3.0 show
  // that the major version counts too. On a little-endian machine, port 8000 (0x1F40) stays 8000
  // in the field for 2.4 and becomes 16415 (0x401F) for 2.5.
  for (Case c : std::vector<Case>{{2, 3, port}, {2, 0, port}, {2, 4, port}, {2, 5, htons(port)},
                                   {4, 25, htons(port)}, {1, 6, htons(port)}, {3, 0, htons(port)}}) {
    // The device is already running, so the new version has to take effect for the calls that
    // follow without a restart. TearDown sets both numbers back to zero.
    core.moduleMajor = c.major;
    core.moduleMinor = c.minor;
    events().clear();
    ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
    ruqSocketAddress address = ipv4Address("127.0.0.1", 0);
    address.port = c.field;
    ruqSocketConnect(socket, &address, recordEvent, reinterpret_cast<void*>(1));
    ASSERT_TRUE(pollUntil([] { return countTagged(1) == 1; })) << int(c.major) << "." << int(c.minor);
    EXPECT_EQ(events()[0].data, 0u) << "connected, " << int(c.major) << "." << int(c.minor);
    int accepted = accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    close(accepted);
    ruqSocketAddress peer;
    ASSERT_EQ(ruqSocketGetPeerName(socket, &peer), 0);
    EXPECT_EQ(peer.port, c.field) << int(c.major) << "." << int(c.minor);
    // The text shows the port as an ordinary number whichever order the field uses, so it is the
    // same in all seven cases.
    EXPECT_EQ(std::string(ruqInetToString(&peer)), "127.0.0.1:" + std::to_string(port));
    ruqSocketClose(socket);
  }
  close(listener);
}

TEST_F(Sockets, PortZeroTakesTheClientPortFromTheEnvironment) {
  struct Case {
    bool withAddress;
    uint32_t added;  // beyond 16 bits, cut off
  };
  // The variable counts both without an address and with an address whose port is 0. In the third
  // case a port of 40000 is written as 105536, and keeping the low 16 bits gives 40000 again.
  for (Case c : std::vector<Case>{{false, 0}, {true, 0}, {false, 65536}}) {
    uint16_t port = unusedPort(SOCK_DGRAM);
    std::string value = std::to_string(port + c.added);
    setenv("ZV_CLIENT_PORT", value.c_str(), 1);
    ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
    ruqSocketAddress any = ipv4Address("0.0.0.0", 0);
    ASSERT_EQ(ruqSocketBind(socket, c.withAddress ? &any : nullptr, 0), 0) << value;
    EXPECT_EQ(boundPort(socket), port) << value;
    ruqSocketClose(socket);
  }
  // The environment outlives this loop, so the variable is removed here. Without it the system
  // chooses the port, and the test can ask no more than that it is not zero.
  unsetenv("ZV_CLIENT_PORT");
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ASSERT_EQ(ruqSocketBind(socket, nullptr, 0), 0);
  EXPECT_NE(boundPort(socket), 0);
}

class LocalSockets : public SocketDevice {
 protected:
  void SetUp() override {
    SocketDevice::SetUp();
    char pattern[] = "/tmp/zolvane-net-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    // The device stops first, so sockets still open are closed before their folder goes. rmdir
    // removes an empty folder only, which is why the tests unlink the regular files they make.
    SocketDevice::TearDown();
    rmdir(folder.c_str());
  }
  std::string folder;
};

TEST_F(LocalSockets, APathSocketServesAndLeavesNoFile) {
  std::string path = folder + "/game.sock";
  ruqSocket* server = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_LOCAL);
  ruqSocketAddress address = localAddress(path.c_str(), false);
  // Another file at the path stays, and the name is in use; the socket file
  // of an earlier run (closed, never removed) does not block the name.
  struct stat info;
  close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_EQ(ruqSocketBind(server, &address, 0), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_ADDRESS_IN_USE);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  unlink(path.c_str());
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un staleAddress{};
  staleAddress.sun_family = AF_UNIX;
  strcpy(staleAddress.sun_path, path.c_str());
  // Binding creates the socket file and the close leaves it there, so the path is held by a file
  // that nobody serves. The module's bind has to get past it.
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&staleAddress), sizeof staleAddress), 0);
  close(stale);
  // The same socket was refused further up, so a failed bind does not use up the one bind a socket
  // is allowed.
  ASSERT_EQ(ruqSocketBind(server, &address, 0), 0);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // bind alone would create the file with 0777 less the umask, for example 0755 with a umask of
  // 022, so 0666 has to be set explicitly.
  EXPECT_EQ(info.st_mode & 0777, 0666u);
  int firewallCalls = pdlRecord().firewallCalls;
  ASSERT_EQ(ruqSocketListen(server, 2), 0);
  EXPECT_EQ(pdlRecord().firewallCalls, firewallCalls) << "a local socket has no port";

  ruqSocket* client = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_LOCAL);
  ASSERT_EQ(ruqSocketConnect(client, &address, recordEvent, reinterpret_cast<void*>(1)), 0);
  ASSERT_EQ(countTagged(1), 1);
  ruqSocketAddress peer;
  ruqSocket* accepted = ruqSocketAccept(server, &peer, nullptr, nullptr);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(peer.family, RUQ_SOCKET_FAMILY_LOCAL);
  ASSERT_EQ(ruqSocketSend(client, "local", 5, 0), 5);
  char buffer[8];
  ASSERT_TRUE(pollUntil([&] { return ruqSocketRecv(accepted, buffer, sizeof buffer, 0) == 5; }));
  EXPECT_EQ(std::string(buffer, 5), "local");

  ruqSocketAddress name;
  ASSERT_EQ(ruqSocketGetLocalName(server, &name), 0);
  EXPECT_EQ(name.family, RUQ_SOCKET_FAMILY_LOCAL);
  EXPECT_EQ(name.abstractName, 0);
  EXPECT_EQ(std::string(name.path), path);
  EXPECT_EQ(std::string(ruqInetToString(&name)), path);

  // Closing the accepted socket keeps the listener's file; closing the
  // listener removes it.
  ASSERT_EQ(ruqSocketClose(accepted), 0);
  // An accepted local socket has the same local name as its listener, so having the name cannot be
  // the reason to remove the file; it has to belong to the socket that was bound to it.
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  ASSERT_EQ(ruqSocketClose(server), 0);
  EXPECT_NE(stat(path.c_str(), &info), 0);

  ruqSocket* tooLong = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_LOCAL);
  // The folder's 23 characters, the slash and 110 more make 134, beyond the 108 bytes that Linux
  // has for a socket path.
  ruqSocketAddress longPath = localAddress((folder + "/" + std::string(110, 'x')).c_str(), false);
  EXPECT_EQ(ruqSocketBind(tooLong, &longPath, 0), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_PARAM);
}

TEST_F(LocalSockets, AbstractNamesChosenByTheSystemOrTheApplication) {
  ruqSocket* server = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_LOCAL);
  // With no address, Linux picks an abstract name for a local socket: a zero byte followed by 5
  // hexadecimal digits, hence the length of 5 below.
  ASSERT_EQ(ruqSocketBind(server, nullptr, 0), 0);
  ruqSocketAddress name;
  ASSERT_EQ(ruqSocketGetLocalName(server, &name), 0);
  EXPECT_EQ(name.abstractName, 1);
  EXPECT_EQ(strlen(name.path), 5u) << name.path;
  EXPECT_EQ(std::string(ruqInetToString(&name)), std::string("@") + name.path);

  // The name read back reaches the socket.
  ruqSocket* client = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_LOCAL);
  EXPECT_EQ(ruqSocketSendTo(client, "dgram", 5, 0, &name), 5);
  char buffer[8];
  ASSERT_TRUE(pollUntil([&] { return ruqSocketRecvFrom(server, buffer, sizeof buffer, 0, nullptr) == 5; }));

  // A name of the application's, and a file of that name stays untouched.
  std::string named = folder + "/abstract";
  // A regular file with the same text as the abstract name. Binding to it as a path would fail, as
  // in the test before, so the success below shows that the two kinds of name are kept apart.
  close(open(named.c_str(), O_CREAT | O_WRONLY, 0600));
  ruqSocket* own = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_LOCAL);
  ruqSocketAddress ownName = localAddress(named.c_str(), true);
  ASSERT_EQ(ruqSocketBind(own, &ownName, 0), 0);
  ASSERT_EQ(ruqSocketListen(own, 1), 0);
  ruqSocket* caller = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_LOCAL);
  EXPECT_EQ(ruqSocketConnect(caller, &ownName, nullptr, nullptr), 0);
  ASSERT_EQ(ruqSocketGetLocalName(own, &name), 0);
  EXPECT_EQ(std::string(name.path), named);
  EXPECT_EQ(std::string(ruqInetToString(&name)), "@" + named);
  ruqSocketClose(own);
  struct stat info;
  EXPECT_EQ(stat(named.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  unlink(named.c_str());
}

// A callback that closes a socket later in the same pass, takes its entry
// for a new socket and yields (so the poll runs inside the poll): the pass
// goes on without raising anything for the entry it struck out.
struct Replacement {
  // Must be open and come later in the pass than the socket whose callback runs. The callback
  // fills in the other field for the test to compare.
  ruqSocket* victim;
  ruqSocket* replacement;
};

// The order matters. Tag 30 is logged in place of the user data, which here carries the
// Replacement. In a full table the close frees the one entry that the creation can then take. The
// new socket registers with tag 31, and the nested socketPoll runs while the outer pass is still
// under way.
int32_t closeAndReplace(ruqSocket* socket, void* data, void* userData) {
  auto* replace = static_cast<Replacement*>(userData);
  recordEvent(socket, data, reinterpret_cast<void*>(30));
  ruqSocketClose(replace->victim);
  replace->replacement = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketReadable(replace->replacement, recordEvent, reinterpret_cast<void*>(31));
  socketPoll();
  return 0;
}

TEST_F(Sockets, ASocketClosedByACallbackIsSkippedForTheRestOfThePass) {
  std::vector<ruqSocket*> all;
  // Fills the table, so that the victim's entry is the only free one after its close. Taking the
  // first and the last socket puts the victim after the one whose callback closes it.
  for (int i = 0; i < RUQ_SOCKET_MAX; i++) all.push_back(ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4));
  ruqSocket* first = all.front();
  Replacement replace = {all.back(), nullptr};
  ruqSocketAddress loopbackAny = ipv4Address("127.0.0.1", 0);
  uint16_t peerPort = 0;
  int peer = peerListener(SOCK_DGRAM, &peerPort);
  for (ruqSocket* socket : {first, replace.victim}) {
    ASSERT_EQ(ruqSocketBind(socket, &loopbackAny, 0), 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(boundPort(socket));
    ASSERT_EQ(sendto(peer, "x", 1, 0, reinterpret_cast<sockaddr*>(&target), sizeof target), 1);
  }
  // Both datagrams have arrived before the pass that raises the callbacks.
  char byte;
  ASSERT_TRUE(pollUntil([&] {
    // Asks the system directly about both descriptors. The socketPoll calls that pollUntil makes
    // in between raise nothing, because neither socket has a registration yet.
    pollfd both[2] = {{first->descriptor, POLLIN, 0}, {replace.victim->descriptor, POLLIN, 0}};
    return poll(both, 2, 0) == 2;
  }));
  ASSERT_EQ(ruqSocketReadable(first, closeAndReplace, &replace), 0);
  ASSERT_EQ(ruqSocketReadable(replace.victim, recordEvent, reinterpret_cast<void*>(32)), 0);
  // One single pass: both sockets are ready and registered, so the first callback runs while the
  // victim's is still due.
  socketPoll();
  EXPECT_EQ(countTagged(30), 1);
  EXPECT_EQ(countTagged(32), 0) << "the closed socket's callback";
  // The new socket has the same handle as the closed one, so comparing handles cannot tell them
  // apart. The pass needs some other mark for an entry that was struck out.
  ASSERT_EQ(replace.replacement, replace.victim) << "the only free entry is taken again";
  EXPECT_EQ(countTagged(31), 0) << "the new socket has nothing to read";
  EXPECT_EQ(ruqSocketRecvFrom(first, &byte, 1, 0, nullptr), 1);
  close(peer);
}

TEST_F(Sockets, OptionsThroughTheExtension) {
  ASSERT_EQ(devicesStart(SW_EXT), 0);
  ruqExtSocketOptTable options{};
  ASSERT_EQ(ruqExtGet(RUQ_EXT_SOCKET_OPT, &options, sizeof options), 0);
  ruqSocket* tcp = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocket* udp = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  struct Case {
    ruqSocket* socket;
    int32_t option;
    int level, name;
  };
  for (Case c : std::vector<Case>{{tcp, RUQ_SOCKET_OPT_TCP_NODELAY, IPPROTO_TCP, TCP_NODELAY},
                                   {tcp, RUQ_SOCKET_OPT_KEEPALIVE, SOL_SOCKET, SO_KEEPALIVE},
                                   {udp, RUQ_SOCKET_OPT_BROADCAST, SOL_SOCKET, SO_BROADCAST}}) {
    // Sets 1 and then 0. Keep-alive is already on in a new socket, so for that option setting 1
    // alone would prove nothing.
    for (int32_t wanted : {1, 0}) {
      ASSERT_EQ(options.set(c.socket, c.option, &wanted, sizeof wanted), 0) << c.option;
      int32_t read = -1;
      ASSERT_EQ(options.get(c.socket, c.option, &read, sizeof read), 0) << c.option;
      // Compared as truth values, because a system may report an option that is on with a number
      // other than 1.
      EXPECT_EQ(read != 0, wanted != 0) << c.option;
    }
  }
  // Sockets start with keep-alive on (the "SO_KEEPALIVE" setting's default).
  int32_t keepAlive = 0;
  ruqSocket* fresh = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ASSERT_EQ(options.get(fresh, RUQ_SOCKET_OPT_KEEPALIVE, &keepAlive, sizeof keepAlive), 0);
  EXPECT_NE(keepAlive, 0);

  ip_mreq group{};
  group.imr_multiaddr.s_addr = inet_addr("239.1.2.3");
  group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
  // Joining can fail where the loopback interface has no multicast, so the drop is checked only
  // after a join that worked. Either way the socket is not in the group afterwards, and the next
  // drop must fail.
  if (options.set(udp, RUQ_SOCKET_OPT_ADD_MEMBERSHIP, &group, sizeof group) == 0) {
    EXPECT_EQ(options.set(udp, RUQ_SOCKET_OPT_DROP_MEMBERSHIP, &group, sizeof group), 0);
  }
  EXPECT_EQ(options.set(udp, RUQ_SOCKET_OPT_DROP_MEMBERSHIP, &group, sizeof group), 1);
  EXPECT_NE(ruqSocketGetError(), ERR_NONE);

  int32_t value = 1;
  int notASocket = 0;
  ruqSocket* closed = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketClose(closed);
  struct Bad {
    void* socket;
    int32_t option, length;
  };
  // Each row breaks one thing: the option number, the length (0 and -4) or the handle, closed or
  // foreign. Set and get must refuse them all alike.
  for (Bad bad : std::vector<Bad>{{tcp, 0, 4}, {tcp, 1, 0}, {tcp, 1, -4}, {closed, 1, 4}, {&notASocket, 1, 4}}) {
    EXPECT_EQ(options.set(bad.socket, bad.option, &value, bad.length), 1) << bad.option << "/" << bad.length;
    EXPECT_EQ(ruqSocketGetError(), ERR_PARAM);
    EXPECT_EQ(options.get(bad.socket, bad.option, &value, bad.length), 1) << bad.option << "/" << bad.length;
    EXPECT_EQ(ruqSocketGetError(), ERR_PARAM);
  }
  EXPECT_EQ(notASocket, 0);
}

TEST_F(Sockets, StoppingTheDeviceClosesEverySocket) {
  uint16_t port = 0;
  int listener = peerListener(SOCK_STREAM, &port);
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress address = ipv4Address("127.0.0.1", port);
  ruqSocketConnect(socket, &address, nullptr, nullptr);
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ruqSocket* server = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ASSERT_EQ(ruqSocketBind(server, nullptr, 1), 0);
  ASSERT_EQ(ruqSocketListen(server, 1), 0);
  uint16_t serverPort = boundPort(server);
  devicesStop(SW_SOCKET);
  // Stopping the device treats the listener as its own close would, including the firewall call
  // for its port.
  EXPECT_EQ(pdlRecord().firewallPort, serverPort);
  EXPECT_EQ(pdlRecord().firewallOpen, 0);
  // The peer sees the connection end.
  char byte;
  // This receive blocks until the connection ends. No data was sent, so 0 can only be the orderly
  // end that closing the module's socket caused.
  EXPECT_EQ(recv(peer, &byte, 1, 0), 0);
  ASSERT_EQ(devicesStart(SW_SOCKET), 0);
  EXPECT_EQ(ruqSocketClose(socket), 1) << "a handle of before the restart";
  for (int i = 0; i < RUQ_SOCKET_MAX; i++) ASSERT_NE(ruqSocketCreate(RUQ_SOCKET_UDP, 0), nullptr) << i;
  close(peer);
  close(listener);
}

}  // namespace
