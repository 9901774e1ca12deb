/*
 * Checks the address helpers of the socket layer: byte swaps, conversion between dotted text and
 * 32-bit addresses, the printable form of an address record, and host name lookups. The text tests
 * call a function and compare its result and the socket error at once. A lookup without a callback
 * is also checked straight after the call, while one with a callback reports later through
 * lookupDone, which appends to the shared event list. Each such lookup carries its own number, so
 * the tests can poll until that number turns up and tell one result from another.
 */
#include <string>

#include "core/callbacks.h"
#include "net_fixture.h"

namespace {

using namespace nettest;

class Inet : public SocketDevice {};

TEST_F(Inet, SwapsAndDottedText) {
  EXPECT_EQ(ruqInetHtonl(0x01020304u), 0x04030201u);
  EXPECT_EQ(ruqInetNtohl(0xA0B0C0D0u), 0xD0C0B0A0u);
  EXPECT_EQ(ruqInetHtons(0x1234), 0x3412);
  EXPECT_EQ(ruqInetNtohs(0x00FF), 0xFF00);

  struct AtonCase {
    const char* text;
    int32_t result;
    uint8_t bytes[4];
  };
  // The short form 127.1 is accepted: its last part fills the remaining bytes, giving 127.0.0.1. A
  // part above 255, trailing characters, empty text and a host name are refused.
  for (AtonCase c : std::vector<AtonCase>{{"10.0.0.1", 0, {10, 0, 0, 1}},
                                          {"255.255.255.255", 0, {255, 255, 255, 255}},
                                          {"127.1", 0, {127, 0, 0, 1}},
                                          {"256.1.1.1", 1, {}},
                                          {"1.2.3.4x", 1, {}},
                                          {"", 1, {}},
                                          {"host.example", 1, {}}}) {
    // A value no case produces, so a refused text can be seen to leave the caller's address
    // unwritten.
    uint32_t address = 0xEEEEEEEE;
    EXPECT_EQ(ruqInetAton(&address, c.text), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(memcmp(&address, c.bytes, 4), 0) << c.text;
      EXPECT_EQ(ruqSocketGetError(), ERR_NONE) << c.text;
    } else {
      EXPECT_EQ(address, 0xEEEEEEEE) << c.text;
      EXPECT_EQ(ruqSocketGetError(), ERR_PARAM) << c.text;
    }
  }
  EXPECT_EQ(ruqInetAton(nullptr, "1.2.3.4"), 1);

  // This text has 15 characters and needs 16 bytes with its zero byte, so size 16 is the exact fit
  // and 15 must fail without touching the buffer.
  uint32_t address = inet_addr("192.168.100.200");
  char buffer[32];
  for (int32_t size : {32, 16}) {
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ruqInetNtoa(address, buffer, size), buffer) << size;
    EXPECT_STREQ(buffer, "192.168.100.200");
  }
  memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ruqInetNtoa(address, buffer, 15), nullptr) << "no room for the zero byte";
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(ruqInetNtoa(address, nullptr, 32), nullptr);
}

TEST_F(Inet, AddressesAsText) {
  struct Case {
    uint8_t major, minor;
    uint16_t port;  // as the module writes it
  };
  // Module version 2.3 gives its port in host order, 2.5 and 4.25 in network order; all three must
  // print 8080.
  for (Case c : std::vector<Case>{{2, 3, 8080}, {4, 25, htons(8080)}, {2, 5, htons(8080)}}) {
    core.moduleMajor = c.major;
    core.moduleMinor = c.minor;
    ruqSocketAddress address = ipv4Address("10.0.0.1", 0);
    address.port = c.port;
    const char* text = ruqInetToString(&address);
    // The text is built inside the record itself, so it lasts only as long as the record does.
    EXPECT_EQ(text, address.text);
    EXPECT_STREQ(text, "10.0.0.1:8080") << int(c.major) << "." << int(c.minor);
  }
  ruqSocketAddress local = localAddress("/tmp/game.sock", false);
  EXPECT_STREQ(ruqInetToString(&local), "/tmp/game.sock");
  local.abstractName = 1;
  EXPECT_STREQ(ruqInetToString(&local), "@/tmp/game.sock");
  // A path that fills its field to the last byte is read as 127 characters.
  memset(local.path, 'p', sizeof local.path);
  // Cleared again so that no "@" is counted in the length below.
  local.abstractName = 0;
  EXPECT_EQ(strlen(ruqInetToString(&local)), 127u);
  EXPECT_STREQ(ruqInetToString(nullptr), "");
}

int32_t lookupDone(void* systemData, void* userData) {
  // The user pointer is a plain number used as the tag; the system pointer is the address record
  // on success and null when the name did not resolve.
  events().push_back({nullptr, intptr_t(userData), uintptr_t(systemData)});
  return 0;
}

ruqCallback lookupCallback() { return lookupDone; }

TEST_F(Inet, LookupsAtOnce) {
  ruqSocketAddress address;
  // Filled with nonzero bytes, so the zero port and empty text below can only come from the call.
  memset(&address, 0xAB, sizeof address);
  ASSERT_EQ(ruqInetLookup("localhost", &address, nullptr, nullptr), 0);
  EXPECT_EQ(address.ipv4, inet_addr("127.0.0.1"));
  EXPECT_EQ(address.family, RUQ_SOCKET_FAMILY_IPV4);
  EXPECT_EQ(address.port, 0) << "the record is cleared first";
  EXPECT_EQ(address.text[0], 0);

  EXPECT_EQ(ruqInetLookup("no-such-host.invalid", &address, nullptr, nullptr), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_HOST_NOT_FOUND);
  EXPECT_EQ(address.ipv4, 0u);
  EXPECT_EQ(ruqInetLookup(nullptr, &address, nullptr, nullptr), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_PARAM);
}

TEST_F(Inet, LookupsOnTheirOwnThread) {
  ruqSocketAddress address;
  ASSERT_EQ(ruqInetLookup("localhost", &address, lookupCallback(), reinterpret_cast<void*>(10)), 0);
  ruqSocketAddress other;
  // Nothing has polled since the first lookup began, so it must count as running until its result
  // is delivered, even if its thread has already ended.
  EXPECT_EQ(ruqInetLookup("localhost", &other, lookupCallback(), reinterpret_cast<void*>(11)), 1);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_ALREADY);
  EXPECT_EQ(ruqInetLookup("localhost", &other, nullptr, nullptr), 1) << "even one at once";
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_ALREADY);
  ASSERT_TRUE(pollUntil([] { return countTagged(10) > 0; }));
  // Further polls give a wrong second delivery the chance to appear before the count is checked.
  for (int i = 0; i < 10; i++) socketPoll();
  ASSERT_EQ(countTagged(10), 1);
  EXPECT_EQ(countTagged(11), 0);
  EXPECT_EQ(events()[0].data, uintptr_t(&address));
  EXPECT_EQ(address.ipv4, inet_addr("127.0.0.1"));
  // The refused calls above left ERR_SOCKET_ALREADY; delivering a successful result replaces it.
  EXPECT_EQ(ruqSocketGetError(), ERR_NONE);

  // Finished: the next one may start; this one does not resolve.
  ASSERT_EQ(ruqInetLookup("no-such-host.invalid", &address, lookupCallback(), reinterpret_cast<void*>(12)), 0);
  ASSERT_TRUE(pollUntil([] { return countTagged(12) > 0; }));
  EXPECT_EQ(events().back().data, 0u);
  EXPECT_EQ(ruqSocketGetError(), ERR_SOCKET_HOST_NOT_FOUND);
  EXPECT_EQ(address.ipv4, 0u);
}

TEST_F(Inet, ACancelledLookupIsNeverDelivered) {
  ruqSocketAddress cancelled, next;
  ASSERT_EQ(ruqInetLookup("localhost", &cancelled, lookupCallback(), reinterpret_cast<void*>(20)), 0);
  ruqInetLookupCancel();
  EXPECT_FALSE(callbackExists(DEV_SOCKET, RUQ_SOCKET_CB_LOOKUP, nullptr));
  EXPECT_EQ(ruqSocketGetError(), ERR_NONE) << "cancelling sets no error";
  // A new lookup may start at once; whichever thread ends first, only its
  // own result reaches its own callback.
  ASSERT_EQ(ruqInetLookup("no-such-host.invalid", &next, lookupCallback(), reinterpret_cast<void*>(21)), 0);
  ASSERT_TRUE(pollUntil([] { return countTagged(21) > 0; }));
  for (int i = 0; i < 10; i++) socketPoll();
  EXPECT_EQ(countTagged(20), 0);
  EXPECT_EQ(countTagged(21), 1);
  // The cancelled name resolves and the new one does not, so a mixed-up result would show here as
  // a nonzero pointer.
  EXPECT_EQ(events().back().data, 0u) << "the cancelled lookup's address came through";
  EXPECT_EQ(cancelled.ipv4, 0u);

  // Cancelling with nothing running is harmless, and stopping the device
  // drops a lookup in flight.
  ruqInetLookupCancel();
  ASSERT_EQ(ruqInetLookup("localhost", &next, lookupCallback(), reinterpret_cast<void*>(22)), 0);
  devicesStop(SW_SOCKET);
  ASSERT_EQ(devicesStart(SW_SOCKET), 0);
  // Accepted although lookup 22 never reported, so stopping the device must also end its claim on
  // the single lookup slot.
  ASSERT_EQ(ruqInetLookup("localhost", &next, lookupCallback(), reinterpret_cast<void*>(23)), 0);
  ASSERT_TRUE(pollUntil([] { return countTagged(23) > 0; }));
  EXPECT_EQ(countTagged(22), 0);
}

}  // namespace
