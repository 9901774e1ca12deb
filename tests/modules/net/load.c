// An echo server as a game would write one: everything from callbacks of the
// poll, 31 clients at once (with the listener the table is full). Byte i of
// client n's stream is patternByte(n, i), so its first byte is its number;
// the module checks every byte it echoes, the test's clients check every byte
// they get back.
//
// When every client has gone, the module tells the test's UDP peer
// ([net] UdpPort) "closed" and waits for its answer, so the test can look at
// the host's descriptors while only that one socket is open.
#include <ruq/ruq.h>
#include <string.h>

#include "ruqtest.h"

#define CLIENTS 31
#define PENDING 16384

typedef struct {
  ruqSocket* socket;
  uint8_t pending[PENDING];
  int32_t pendingLength;
  uint32_t received;
  int number;
  int open;
} Client;

static Client clients[CLIENTS];
static int accepted, finished, mismatches, failures;
static ruqSocket* listener;

// Counts a failure and prints where it happened.
#define FAILED(what) (failures++, ruqTestCheck(0, __FILE__, __LINE__, what))

static uint8_t patternByte(int client, uint32_t index) {
  return (uint8_t)(client + index * 7 + (index >> 9));
}

static int32_t onReadable(ruqSocket* socket, void* data, void* userData);
static int32_t onWritable(ruqSocket* socket, void* data, void* userData);

// Sends what waits; when the system takes no more, asks to hear when it will.
static void flush(Client* client) {
  while (client->pendingLength > 0) {
    int32_t sent = ruqSocketSend(client->socket, client->pending, client->pendingLength, 0);
    if (sent < 0) {
      if (ruqSocketGetError() != ERR_SOCKET_WOULD_BLOCK) FAILED("send would block");
      ruqSocketWritable(client->socket, onWritable, client);
      return;
    }
    memmove(client->pending, client->pending + sent, (size_t)(client->pendingLength - sent));
    client->pendingLength -= sent;
  }
}

static void serve(Client* client) {
  while (client->pendingLength < PENDING) {
    uint8_t* into = client->pending + client->pendingLength;
    int32_t n = ruqSocketRecv(client->socket, into, PENDING - client->pendingLength, 0);
    if (n == 0) {
      if (client->pendingLength != 0) FAILED("a client left before its echo");
      if (ruqSocketClose(client->socket) != 0) FAILED("closing a client");
      client->open = 0;
      finished++;
      return;
    }
    if (n < 0) {
      if (ruqSocketGetError() != ERR_SOCKET_WOULD_BLOCK) FAILED("recv would block");
      break;
    }
    for (int32_t i = 0; i < n; i++, client->received++) {
      if (client->received == 0) client->number = into[0];
      if (into[i] != patternByte(client->number, client->received)) mismatches++;
    }
    client->pendingLength += n;
  }
  flush(client);
  // A full buffer waits for the writable callback to make room first.
  if (client->pendingLength < PENDING) ruqSocketReadable(client->socket, onReadable, client);
}

static int32_t onReadable(ruqSocket* socket, void* data, void* userData) {
  (void)socket;
  (void)data;
  serve((Client*)userData);
  return 0;
}

static int32_t onWritable(ruqSocket* socket, void* data, void* userData) {
  (void)socket;
  (void)data;
  Client* client = (Client*)userData;
  flush(client);
  if (client->open && client->pendingLength < PENDING) ruqSocketReadable(socket, onReadable, client);
  return 0;
}

static int32_t onAccept(ruqSocket* listening, void* data, void* userData) {
  (void)data;
  (void)userData;
  for (;;) {
    ruqSocket* socket = ruqSocketAccept(listening, 0, onAccept, 0);
    if (!socket) {
      // With every client connected at once, the table is full.
      int32_t expected = accepted - finished == CLIENTS ? ERR_TOO_MANY : ERR_SOCKET_WOULD_BLOCK;
      if (ruqSocketGetError() != expected) FAILED("accept ends with would-block, or too many");
      return 0;
    }
    if (accepted == CLIENTS) {
      FAILED("a client too many");
      ruqSocketClose(socket);
      continue;
    }
    Client* client = &clients[accepted++];
    client->socket = socket;
    client->open = 1;
    if (ruqSocketReadable(socket, onReadable, client) != 0) FAILED("readable registration");
  }
}

static int answered;
static int32_t onAnswer(ruqSocket* socket, void* data, void* userData) {
  (void)socket;
  (void)data;
  (void)userData;
  answered = 1;
  return 0;
}

int main(void) {
  // Port 0: the test gives the port through ZV_CLIENT_PORT.
  listener = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  RUQ_CHECK_EQ(ruqSocketBind(listener, 0, 1), 0);
  RUQ_CHECK_EQ(ruqSocketListen(listener, CLIENTS), 0);
  // Clients may be waiting already: accept them, and the failure that ends
  // the loop registers the callback for the rest.
  onAccept(listener, 0, 0);

  int64_t start = ruqTimerGetMs();
  while (finished < CLIENTS && failures == 0 && ruqTimerGetMs() - start < 240000) ruqDeviceWaitForEvent(100);
  RUQ_CHECK_EQ(accepted, CLIENTS);
  RUQ_CHECK_EQ(finished, CLIENTS);
  RUQ_CHECK_EQ(failures, 0);
  RUQ_CHECK_EQ(mismatches, 0);
  for (int i = 0; i < CLIENTS; i++) RUQ_CHECK(clients[i].received > 0);
  RUQ_CHECK_EQ(ruqSocketClose(listener), 0);

  int32_t peerPort = 0;
  RUQ_CHECK_EQ(ruqConfigGetInt("net", "UdpPort", &peerPort), 0);
  ruqSocket* report = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress peer;
  memset(&peer, 0, sizeof peer);
  RUQ_CHECK_EQ(ruqInetAton(&peer.ipv4, "127.0.0.1"), 0);
  peer.port = ruqInetHtons((uint16_t)peerPort);
  RUQ_CHECK_EQ(ruqSocketSendTo(report, "closed", 6, 0, &peer), 6);
  RUQ_CHECK_EQ(ruqSocketReadable(report, onAnswer, 0), 0);
  start = ruqTimerGetMs();
  while (!answered && ruqTimerGetMs() - start < 60000) ruqDeviceWaitForEvent(100);
  RUQ_CHECK(answered);
  RUQ_CHECK_EQ(ruqSocketClose(report), 0);
  return ruqTestExit();
}
