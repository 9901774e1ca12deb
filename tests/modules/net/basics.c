// Sockets as a module sees them, against peers the test runs on loopback: a
// TCP echo server, a UDP peer, a local echo socket in the data folder, a
// peer that never sends and one that resets. The peers' ports come from
// app.yve, section [net].
//
// Built twice more for the port order: PORT_HOST_ORDER for a module of
// runtime 2.3 (ports in host byte order), plain for 2.5 (network order).
#include <ruq/ruq.h>
#include <string.h>

#include "ruqtest.h"

#ifdef PORT_HOST_ORDER
#define PORT_FIELD(port) ((uint16_t)(port))
#else
// With network order, port 8080 (0x1F90) is stored as 0x901F on a little-endian machine. The
// checks on a port field go through this macro as well, so the same source holds in either build.
#define PORT_FIELD(port) ruqInetHtons((uint16_t)(port))
#endif

// A key that can't be read is recorded as a failed check, and the caller carries on with 0.
static int32_t setting(const char* key) {
  int32_t value = 0;
  RUQ_CHECK_EQ(ruqConfigGetInt("net", key, &value), 0);
  return value;
}

// Takes the port in host order, as the configuration gives it, and converts it here; callers must
// not apply PORT_FIELD first.
static ruqSocketAddress loopback(int32_t port) {
  ruqSocketAddress address;
  memset(&address, 0, sizeof address);
  address.family = RUQ_SOCKET_FAMILY_IPV4;
  RUQ_CHECK_EQ(ruqInetAton(&address.ipv4, "127.0.0.1"), 0);
  address.port = PORT_FIELD(port);
  return address;
}

// What the callbacks saw, by callback number (5 is the lookup's record).
static int calls[6];
// Kept as integers so that a test can compare the callback's data with 0 or with the address of
// its own structure.
static uintptr_t lastData[6];
static int32_t lookupError;

// One function serves the four socket events, told apart by the number passed as user data: 1
// connect, 2 accept, 3 readable, 4 writable. The number indexes the arrays unchecked, so a new one
// must stay below 6 and apart from 5.
static int32_t onSocket(ruqSocket* socket, void* data, void* userData) {
  (void)socket;
  int number = (int)(intptr_t)userData;
  calls[number]++;
  lastData[number] = (uintptr_t)data;
  return 0;
}

static int32_t onLookup(void* data, void* userData) {
  (void)userData;
  calls[5]++;
  lastData[5] = (uintptr_t)data;
  // Copied inside the callback, because the test looks at the outcome only after further yields.
  lookupError = ruqSocketGetError();
  return 0;
}

// Expands to two arguments, callback and user data, so it has to stand last in a call and can't be
// wrapped in parentheses.
#define CB(number) onSocket, (void*)(intptr_t)(number)

// Call this before registering a callback: yieldUntil compares totals, and counts left by an
// earlier test would end its wait at once. lookupError keeps its old value.
static void forget(void) {
  memset(calls, 0, sizeof calls);
  memset(lastData, 0, sizeof lastData);
}

// Yields until callback `number` has been called `count` times; the clock
// only guards against a test that would otherwise never end.
static int yieldUntil(int number, int count) {
  int64_t start = ruqTimerGetMs();
  while (calls[number] < count && ruqTimerGetMs() - start < 30000) ruqDeviceYield(10);
  // Tested again after the loop, so a callback that came in the last yield counts even if the time
  // ran out with it.
  return calls[number] >= count;
}

// Gives an unwanted callback the chance to arrive, before a check that a count has not moved.
static void yieldSome(void) {
  for (int i = 0; i < 20; i++) ruqDeviceYield(10);
}

// "127.0.0.1:" and the port in decimal.
static void expectedText(char* out, int32_t port) {
  char digits[8];
  int n = 0;
  // Collects the digits last first, and the loop below turns them round: 8080 is gathered as 0, 8,
  // 0, 8. Testing at the end makes port 0 come out as "0". The longest result, with port 65535,
  // needs 16 bytes in the caller's buffer.
  do {
    digits[n++] = (char)('0' + port % 10);
    port /= 10;
  } while (port);
  strcpy(out, "127.0.0.1:");
  size_t length = strlen(out);
  while (n) out[length++] = digits[--n];
  out[length] = 0;
}

// Resets the counters, connects and waits for the outcome, so calls[1] is 1 when a caller gets the
// socket, which it must close itself.
static ruqSocket* connected(int32_t port) {
  forget();
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  RUQ_CHECK(socket != 0);
  ruqSocketAddress address = loopback(port);
  // A return of 1 must mean that the connection is under way. The callback is awaited whatever the
  // return, and its data is 0 on success.
  if (ruqSocketConnect(socket, &address, CB(1)) == 1) RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_IN_PROGRESS);
  RUQ_CHECK(yieldUntil(1, 1));
  RUQ_CHECK_EQ(lastData[1], 0);
  return socket;
}

static void tcpEcho(void) {
  int32_t port = setting("EchoPort");
  ruqSocket* socket = connected(port);
  // Further yields show that the connect callback comes once; the same pattern follows for
  // writable and readable, which are one-shot registrations too.
  yieldSome();
  RUQ_CHECK_EQ(calls[1], 1);

  ruqSocketAddress peer;
  RUQ_CHECK_EQ(ruqSocketGetPeerName(socket, &peer), 0);
  char text[32];
  expectedText(text, port);
  RUQ_CHECK_STR(ruqInetToString(&peer), text);

  RUQ_CHECK_EQ(ruqSocketWritable(socket, CB(4)), 0);
  RUQ_CHECK(yieldUntil(4, 1));
  yieldSome();
  RUQ_CHECK_EQ(calls[4], 1);

  char buffer[64];
  // Has to come before the send: with nothing sent there is no echo to read, so the receive must
  // report that it would block.
  RUQ_CHECK_EQ(ruqSocketRecv(socket, buffer, sizeof buffer, 0), -1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
  RUQ_CHECK_EQ(ruqSocketReadable(socket, CB(3)), 0);
  RUQ_CHECK_EQ(ruqSocketSend(socket, "hello, zolvane", 14, 0), 14);
  RUQ_CHECK(yieldUntil(3, 1));
  yieldSome();
  RUQ_CHECK_EQ(calls[3], 1);
  int32_t got = 0;
  // TCP may deliver the 14 bytes in pieces. When a read finds nothing, the spent readable callback
  // is registered again and one call more than the present count is awaited.
  while (got < 14) {
    int32_t n = ruqSocketRecv(socket, buffer + got, sizeof buffer - got, 0);
    if (n <= 0) {
      RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
      RUQ_CHECK_EQ(ruqSocketReadable(socket, CB(3)), 0);
      RUQ_CHECK(yieldUntil(3, calls[3] + 1));
      continue;
    }
    got += n;
  }
  RUQ_CHECK_EQ(memcmp(buffer, "hello, zolvane", 14), 0);
  RUQ_CHECK_EQ(ruqSocketClose(socket), 0);
}

static void datagrams(void) {
  ruqSocket* tcp = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocket* udp = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  char buffer[32];
  ruqSocketAddress sender;
  // Two different refusals: a TCP socket doesn't support this call, while a UDP socket is refused
  // because it isn't bound yet, so this check must precede the bind.
  RUQ_CHECK_EQ(ruqSocketRecvFrom(tcp, buffer, 10, 0, &sender), -1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_UNSUPPORTED);
  RUQ_CHECK_EQ(ruqSocketRecvFrom(udp, buffer, 10, 0, &sender), -1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_PARAM);

  // Port 0 takes ZV_CLIENT_PORT.
  RUQ_CHECK_EQ(ruqSocketBind(udp, 0, 0), 0);
  ruqSocketAddress local;
  RUQ_CHECK_EQ(ruqSocketGetLocalName(udp, &local), 0);
  RUQ_CHECK_EQ(local.port, PORT_FIELD(setting("ClientPort")));

  // The peer answers with "pong" and then a datagram of 100 bytes.
  int32_t peerPort = setting("UdpPort");
  ruqSocketAddress peer = loopback(peerPort);
  RUQ_CHECK_EQ(ruqSocketSendTo(udp, "ping", 4, 0, &peer), 4);
  // calls[3] still holds the reads of tcpEcho, which would satisfy the wait below before "pong"
  // arrived.
  forget();
  RUQ_CHECK_EQ(ruqSocketReadable(udp, CB(3)), 0);
  RUQ_CHECK(yieldUntil(3, 1));
  memset(&sender, 0, sizeof sender);
  RUQ_CHECK_EQ(ruqSocketRecvFrom(udp, buffer, sizeof buffer, 0, &sender), 4);
  RUQ_CHECK_EQ(memcmp(buffer, "pong", 4), 0);
  RUQ_CHECK_EQ(sender.port, PORT_FIELD(peerPort));
  RUQ_CHECK_EQ(sender.ipv4, peer.ipv4);
  RUQ_CHECK_EQ(ruqSocketReadable(udp, CB(3)), 0);
  RUQ_CHECK(yieldUntil(3, 2));
  // The return value is the datagram's full length, 100, though the buffer takes 10. The excess is
  // dropped rather than kept for the next read, which would block.
  RUQ_CHECK_EQ(ruqSocketRecvFrom(udp, buffer, 10, 0, 0), 100);
  RUQ_CHECK_EQ(ruqSocketRecvFrom(udp, buffer, 10, 0, 0), -1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
  RUQ_CHECK_EQ(ruqSocketClose(tcp), 0);
  RUQ_CHECK_EQ(ruqSocketClose(udp), 0);
}

static void localSocket(void) {
  forget();
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_LOCAL);
  ruqSocketAddress address;
  memset(&address, 0, sizeof address);
  address.family = RUQ_SOCKET_FAMILY_LOCAL;
  strcpy(address.path, "peer.sock");
  if (ruqSocketConnect(socket, &address, CB(1)) == 1) RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_IN_PROGRESS);
  RUQ_CHECK(yieldUntil(1, 1));
  RUQ_CHECK_EQ(lastData[1], 0);
  ruqSocketAddress peer;
  RUQ_CHECK_EQ(ruqSocketGetPeerName(socket, &peer), 0);
  RUQ_CHECK_EQ(peer.family, RUQ_SOCKET_FAMILY_LOCAL);
  // The peer's name is the path it bound, which the test makes absolute.
  const char* text = ruqInetToString(&peer);
  size_t length = strlen(text);
  RUQ_CHECK(length > 10 && text[0] == '/');
  // Compares the last ten characters: "/data/peer.sock" has 15, so the comparison starts at offset
  // 5.
  if (length > 10) RUQ_CHECK_STR(text + length - 10, "/peer.sock");
  RUQ_CHECK_EQ(ruqSocketSend(socket, "local", 5, 0), 5);
  char buffer[8];
  int32_t got = 0;
  while (got < 5) {
    RUQ_CHECK_EQ(ruqSocketReadable(socket, CB(3)), 0);
    if (!RUQ_CHECK(yieldUntil(3, calls[3] + 1))) break;
    int32_t n = ruqSocketRecv(socket, buffer + got, sizeof buffer - got, 0);
    if (n > 0) got += n;
  }
  RUQ_CHECK_EQ(memcmp(buffer, "local", 5), 0);
  RUQ_CHECK_EQ(ruqSocketClose(socket), 0);
}

static void tableAndHandles(void) {
  ruqSocket* open[32];
  // Relies on the earlier tests having closed their sockets: 32 creations must succeed and the
  // 33rd must fail, whichever kind they are. Closing one then makes room for another.
  for (int i = 0; i < 32; i++) {
    open[i] = ruqSocketCreate(i % 2, RUQ_SOCKET_FAMILY_IPV4);
    RUQ_CHECK(open[i] != 0);
  }
  RUQ_CHECK(ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4) == 0);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_TOO_MANY);
  RUQ_CHECK_EQ(ruqSocketClose(open[5]), 0);
  open[5] = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  RUQ_CHECK(open[5] != 0);
  for (int i = 0; i < 32; i++) RUQ_CHECK_EQ(ruqSocketClose(open[i]), 0);

  // Closed and foreign handles.
  int notASocket = 0;
  // In turn a handle closed just above, a pointer to something that is no socket, and null. Each
  // call must refuse them with ERR_PARAM, and the int must come through unwritten.
  ruqSocket* handles[] = {open[3], (ruqSocket*)&notASocket, 0};
  for (int i = 0; i < 3; i++) {
    char buffer[4];
    RUQ_CHECK_EQ(ruqSocketSend(handles[i], buffer, 4, 0), -1);
    RUQ_CHECK_EQ(ruqSocketGetError(), ERR_PARAM);
    RUQ_CHECK_EQ(ruqSocketClose(handles[i]), 1);
    RUQ_CHECK_EQ(ruqSocketGetError(), ERR_PARAM);
    RUQ_CHECK_EQ(ruqSocketReadable(handles[i], CB(3)), 1);
    RUQ_CHECK_EQ(ruqSocketGetError(), ERR_PARAM);
  }
  RUQ_CHECK_EQ(notASocket, 0);
}

static void acceptArming(void) {
  forget();
  ruqSocket* listening = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress any = loopback(0);
  RUQ_CHECK_EQ(ruqSocketBind(listening, &any, 1), 0);
  RUQ_CHECK_EQ(ruqSocketListen(listening, 4), 0);
  ruqSocketAddress local;
  // Reads back the port the bind settled on. The clients use this address as it is, so its port
  // needs no conversion.
  RUQ_CHECK_EQ(ruqSocketGetLocalName(listening, &local), 0);
  // No client exists yet, so this fails, and the failure is what registers callback 2. Two clients
  // then connect, but the one registration yields one call.
  RUQ_CHECK(ruqSocketAccept(listening, 0, CB(2)) == 0);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);

  ruqSocket* clients[3];
  for (int i = 0; i < 2; i++) {
    clients[i] = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
    ruqSocketConnect(clients[i], &local, 0, 0);
  }
  RUQ_CHECK(yieldUntil(2, 1));
  yieldSome();
  RUQ_CHECK_EQ(calls[2], 1);
  // Accept until the queue is empty; the failure that ends it registers the
  // callback again, and the next connection raises it.
  ruqSocketAddress peer;
  ruqSocket* first = ruqSocketAccept(listening, &peer, CB(2));
  RUQ_CHECK(first != 0);
  RUQ_CHECK_EQ(peer.ipv4, local.ipv4);
  ruqSocket* second = 0;
  // The second connection may not be queued yet, hence repeated tries with a yield between them.
  for (int i = 0; i < 100 && !second; i++) {
    second = ruqSocketAccept(listening, 0, CB(2));
    if (!second) ruqDeviceYield(10);
  }
  RUQ_CHECK(second != 0);
  RUQ_CHECK(ruqSocketAccept(listening, 0, CB(2)) == 0);
  yieldSome();
  RUQ_CHECK_EQ(calls[2], 1);
  clients[2] = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketConnect(clients[2], &local, 0, 0);
  RUQ_CHECK(yieldUntil(2, 2));
  for (int i = 0; i < 3; i++) RUQ_CHECK_EQ(ruqSocketClose(clients[i]), 0);
  RUQ_CHECK_EQ(ruqSocketClose(first), 0);
  RUQ_CHECK_EQ(ruqSocketClose(second), 0);
  RUQ_CHECK_EQ(ruqSocketClose(listening), 0);
}

static void lookups(void) {
  ruqSocketAddress address;
  // Without a callback the lookup finishes before it returns, and the address can be read at once.
  RUQ_CHECK_EQ(ruqInetLookup("localhost", &address, 0, 0), 0);
  char text[16];
  RUQ_CHECK_STR(ruqInetNtoa(address.ipv4, text, sizeof text), "127.0.0.1");
  RUQ_CHECK_EQ(ruqInetLookup("no-such-host.invalid", &address, 0, 0), 1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_HOST_NOT_FOUND);

  forget();
  memset(&address, 0xAB, sizeof address);
  RUQ_CHECK_EQ(ruqInetLookup("localhost", &address, onLookup, 0), 0);
  // One lookup may be pending at a time. No yield separates the two calls, so the first is still
  // outstanding here.
  RUQ_CHECK_EQ(ruqInetLookup("localhost", &address, onLookup, 0), 1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_ALREADY);
  RUQ_CHECK(yieldUntil(5, 1));
  RUQ_CHECK_EQ(lastData[5], (uintptr_t)&address);
  RUQ_CHECK_STR(ruqInetNtoa(address.ipv4, text, sizeof text), "127.0.0.1");

  // Cancelled, then one that does not resolve: only the second is heard of.
  ruqSocketAddress cancelled;
  forget();
  RUQ_CHECK_EQ(ruqInetLookup("localhost", &cancelled, onLookup, (void*)1), 0);
  // Cancelling also frees the single pending place; otherwise the next lookup would be refused
  // with ERR_SOCKET_ALREADY.
  ruqInetLookupCancel();
  RUQ_CHECK_EQ(ruqInetLookup("no-such-host.invalid", &address, onLookup, 0), 0);
  RUQ_CHECK(yieldUntil(5, 1));
  yieldSome();
  RUQ_CHECK_EQ(calls[5], 1);
  RUQ_CHECK_EQ(lastData[5], 0);
  RUQ_CHECK_EQ(lookupError, ERR_SOCKET_HOST_NOT_FOUND);
  // This function doesn't set the field itself, so the zero comes from the library, and it shows
  // that no late result was written.
  RUQ_CHECK_EQ(cancelled.ipv4, 0);
}

// Options through the extension; the test's app.yve sets "SO_KEEPALIVE" to 0.
static void options(void) {
  ruqExtSocketOptTable table;
  RUQ_CHECK_EQ(ruqExtGet(RUQ_EXT_SOCKET_OPT, &table, sizeof table), 0);
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  int32_t value = -1;
  RUQ_CHECK_EQ(table.get(socket, RUQ_SOCKET_OPT_KEEPALIVE, &value, sizeof value), 0);
  RUQ_CHECK_EQ(value, 0);
  value = 1;
  RUQ_CHECK_EQ(table.set(socket, RUQ_SOCKET_OPT_TCP_NODELAY, &value, sizeof value), 0);
  // Reset so that a get which wrote nothing would be noticed. The check asks for non-zero, not for
  // exactly 1.
  value = 0;
  RUQ_CHECK_EQ(table.get(socket, RUQ_SOCKET_OPT_TCP_NODELAY, &value, sizeof value), 0);
  RUQ_CHECK(value != 0);
  RUQ_CHECK_EQ(table.set(socket, 0, &value, sizeof value), 1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(table.get(socket, RUQ_SOCKET_OPT_KEEPALIVE, &value, 0), 1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqSocketClose(socket), 0);
}

static void badPeers(void) {
  // A port in use.
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress taken = loopback(setting("EchoPort"));
  // The test's echo server holds this port, so the bind must fail.
  RUQ_CHECK_EQ(ruqSocketBind(socket, &taken, 0), 1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_ADDRESS_IN_USE);
  RUQ_CHECK_EQ(ruqSocketClose(socket), 0);

  // A peer that never sends: reads would block, no readable callback.
  socket = connected(setting("SilentPort"));
  RUQ_CHECK_EQ(ruqSocketReadable(socket, CB(3)), 0);
  yieldSome();
  RUQ_CHECK_EQ(calls[3], 0);
  char buffer[256];
  RUQ_CHECK_EQ(ruqSocketRecv(socket, buffer, sizeof buffer, 0), -1);
  RUQ_CHECK_EQ(ruqSocketGetError(), ERR_SOCKET_WOULD_BLOCK);
  RUQ_CHECK_EQ(ruqSocketClose(socket), 0);

  // A peer that resets after sending a little (once it has heard from us).
  socket = connected(setting("ResetPort"));
  RUQ_CHECK_EQ(ruqSocketSend(socket, "go", 2, 0), 2);
  int32_t code = ERR_SOCKET_WOULD_BLOCK;
  // Each round waits for readable, then drains what has arrived. Would-block means the reset is
  // still to come and leads to another round; a different code ends the loop and must be
  // ERR_SOCKET_ABORTED.
  for (int round = 0; round < 1000 && code == ERR_SOCKET_WOULD_BLOCK; round++) {
    RUQ_CHECK_EQ(ruqSocketReadable(socket, CB(3)), 0);
    if (!RUQ_CHECK(yieldUntil(3, calls[3] + 1))) break;
    while (ruqSocketRecv(socket, buffer, sizeof buffer, 0) > 0) {
    }
    code = ruqSocketGetError();
  }
  RUQ_CHECK_EQ(code, ERR_SOCKET_ABORTED);
  RUQ_CHECK_EQ(ruqSocketClose(socket), 0);
}

#ifdef PORT_ORDER_ONLY
// Limits the run to tcpEcho, which covers the port both when connecting and in the peer's name. As
// a constant and not an #ifdef in main, it keeps the other tests compiled.
static const int portOrderOnly = 1;
#else
static const int portOrderOnly = 0;
#endif

// The tests share the counters and the socket table, so each must close what it opened before the
// next begins.
int main(void) {
  tcpEcho();
  if (!portOrderOnly) {
    datagrams();
    localSocket();
    tableAndHandles();
    acceptArming();
    lookups();
    options();
    badPeers();
  }
  return ruqTestExit();
}
