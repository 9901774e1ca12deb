// A server written against the socket device the way a module writes one:
// everything driven by callbacks from the poll, 31 clients at once filling
// the table, every byte echoed and checked, and no descriptor left behind.
#include <dirent.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <thread>

#include "net_fixture.h"

namespace {

using namespace nettest;

constexpr int kClients = RUQ_SOCKET_MAX - 1;  // the listener takes the last entry
constexpr size_t kBytesPerClient = 96 * 1024;

// Depends on the client and the position alone, so neither side has to hand the expected data
// over. 131 is odd, which gives each of the 31 clients a different byte at the same index. The
// shifted term changes every 512 bytes, where index * 7 alone would repeat after 256. Client 2 at
// index 1000 gives 262 + 7000 + 1 = 7263, which is cut to 95.
uint8_t patternByte(int client, size_t index) {
  return uint8_t(client * 131 + index * 7 + (index >> 9));
}

// Leaves out "." and "..", but counts the descriptor that opendir itself holds. Both counts in the
// test include that one, so they can be compared for equality. Returns -1 when the folder cannot
// be opened.
int openDescriptors() {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return -1;
  while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
  closedir(folder);
  return count;
}

struct EchoServer {
  ruqSocket* listener = nullptr;
  // One entry per open connection, holding bytes received but not yet echoed. It is made on accept
  // and erased before the close, because the handle of a closed socket can come back for the next
  // one.
  std::map<ruqSocket*, std::vector<uint8_t>> unsent;
  int accepted = 0;
  int finished = 0;
  bool failed = false;

  static int32_t onAccept(ruqSocket* listening, void*, void* self) {
    static_cast<EchoServer*>(self)->acceptAll(listening);
    return 0;
  }
  static int32_t onReadable(ruqSocket* socket, void*, void* self) {
    static_cast<EchoServer*>(self)->serve(socket);
    return 0;
  }
  static int32_t onWritable(ruqSocket* socket, void*, void* self) {
    static_cast<EchoServer*>(self)->flush(socket);
    return 0;
  }

  // The accept that fails on an empty queue and ends the loop also registers onAccept again, which
  // is why the callback is passed on each call.
  void acceptAll(ruqSocket* listening) {
    while (ruqSocket* client = ruqSocketAccept(listening, nullptr, onAccept, this)) {
      accepted++;
      unsent[client];
      if (ruqSocketReadable(client, onReadable, this) != 0) failed = true;
    }
    // While every client is connected the table is full: accepting then
    // fails with "too many" before it looks at the queue.
    int32_t code = ruqSocketGetError();
    bool full = accepted - finished == kClients;
    int32_t expected = full ? int32_t(ERR_TOO_MANY) : int32_t(ERR_SOCKET_WOULD_BLOCK);
    if (code != expected) failed = true;
  }

  // Sends what is waiting; true when all of it went.
  bool flush(ruqSocket* socket) {
    std::vector<uint8_t>& pending = unsent[socket];
    while (!pending.empty()) {
      int32_t sent = ruqSocketSend(socket, pending.data(), int32_t(pending.size()), 0);
      if (sent < 0) {
        if (ruqSocketGetError() != ERR_SOCKET_WOULD_BLOCK) failed = true;
        // The poll then calls onWritable, which enters flush again for the rest. If serve came
        // here while a registration was still pending, this call fails and the earlier
        // registration does the job.
        ruqSocketWritable(socket, onWritable, this);
        return false;
      }
      pending.erase(pending.begin(), pending.begin() + sent);
    }
    return true;
  }

  // A readable callback fires once per registration, so each call drains the socket until it would
  // block, echoes what it can and registers again. When the client has closed, it returns without
  // a new registration.
  void serve(ruqSocket* socket) {
    uint8_t buffer[8192];
    for (;;) {
      int32_t received = ruqSocketRecv(socket, buffer, sizeof buffer, 0);
      if (received > 0) {
        std::vector<uint8_t>& pending = unsent[socket];
        pending.insert(pending.end(), buffer, buffer + received);
        continue;
      }
      if (received == 0) {
        // The client only closes once it has every byte back.
        if (!unsent[socket].empty()) failed = true;
        unsent.erase(socket);
        if (ruqSocketClose(socket) != 0) failed = true;
        finished++;
        return;
      }
      if (ruqSocketGetError() != ERR_SOCKET_WOULD_BLOCK) failed = true;
      break;
    }
    flush(socket);
    ruqSocketReadable(socket, onReadable, this);
  }
};

// A client on a thread of its own, with plain blocking-free system calls:
// sends its pattern while reading the echo, and checks every byte.
void runClient(int client, uint16_t port, std::atomic<int>* mismatches) {
  int descriptor = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(port);
  if (connect(descriptor, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    (*mismatches)++;
    close(descriptor);
    return;
  }
  std::vector<uint8_t> outgoing(kBytesPerClient);
  for (size_t i = 0; i < kBytesPerClient; i++) outgoing[i] = patternByte(client, i);
  size_t sent = 0, received = 0;
  uint8_t buffer[8192];
  while (received < kBytesPerClient) {
    // POLLOUT is dropped once everything is sent. Otherwise a writable socket would wake poll at
    // once and the loop would spin while it waits for the echo.
    pollfd wait = {descriptor, short(POLLIN | (sent < kBytesPerClient ? POLLOUT : 0)), 0};
    if (poll(&wait, 1, 60000) <= 0) break;
    if ((wait.revents & POLLOUT) && sent < kBytesPerClient) {
      size_t piece = std::min<size_t>(kBytesPerClient - sent, 4096);
      ssize_t n = send(descriptor, outgoing.data() + sent, piece, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += size_t(n);
    }
    if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) break;
      for (ssize_t i = 0; i < n; i++) {
        if (buffer[i] != patternByte(client, received + size_t(i))) (*mismatches)++;
      }
      if (n > 0) received += size_t(n);
    }
  }
  if (received != kBytesPerClient) (*mismatches)++;
  close(descriptor);
}

class Load : public SocketDevice {};

TEST_F(Load, ThirtyOneClientsEchoedThroughThePoll) {
  int descriptorsBefore = openDescriptors();
  ASSERT_GT(descriptorsBefore, 0);
  EchoServer server;
  server.listener = ruqSocketCreate(RUQ_SOCKET_TCP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress loopback = ipv4Address("127.0.0.1", 0);
  ASSERT_EQ(ruqSocketBind(server.listener, &loopback, 1), 0);
  ASSERT_EQ(ruqSocketListen(server.listener, kClients), 0);
  // No client exists yet, so this returns null. The call is needed for its registration of
  // onAccept, without which the poll would have nothing to call when clients arrive.
  EXPECT_EQ(ruqSocketAccept(server.listener, nullptr, EchoServer::onAccept, &server), nullptr);
  uint16_t port = boundPort(server.listener);

  std::atomic<int> mismatches{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; i++) clients.emplace_back(runClient, i, port, &mismatches);
  bool served = pollUntil([&] { return server.finished == kClients || server.failed; }, 240);
  // The threads write to mismatches and hold descriptors of their own, so they must have ended
  // before the checks and the final descriptor count.
  for (std::thread& client : clients) client.join();

  EXPECT_TRUE(served);
  EXPECT_FALSE(server.failed);
  EXPECT_EQ(server.accepted, kClients);
  EXPECT_EQ(server.finished, kClients);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(ruqSocketGetInt(RUQ_SOCKET_PROP_MAX), RUQ_SOCKET_MAX);
  ASSERT_EQ(ruqSocketClose(server.listener), 0);
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

}  // namespace
