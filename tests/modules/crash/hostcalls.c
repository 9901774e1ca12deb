// Crashes a hundred times in a row, each time inside a host function that
// the application called with a bad pointer, queueing itself first; the
// count of runs lives in a file of the RAM drive. Each crash abandons the
// host function's frames with whatever they held (scratch path buffers, an
// open file and the shared buffer, a message being shown, an error bracket,
// a decoder half made). The run after the hundredth crash uses every one of
// those parts normally and checks that each works.
#include <ruq/ruq.h>

#include "ruqtest.h"

#define CRASHES 100
#define BAD ((void*)7)

static ruqSocketAddress badAddress;

static void crashInFileOpen(void) { ruqFileOpen((const char*)BAD, "rb"); }
static void crashInFileRename(void) { ruqFileRename("old.txt", (const char*)BAD); }
static void crashInFileExists(void) { ruqFileCheckExists((const char*)BAD); }
static void crashInFileList(void) { ruqFileListDirectory((const char*)BAD); }
static void crashInFileWrite(void) {
  ruqFile* file = ruqFileOpen("scratch.bin", "wb");
  ruqFileWrite(file ? BAD : 0, 1, 64, file);
}
static void crashInSettingString(void) {
  char value[RUQ_CONFIG_VALUE_SIZE];
  ruqConfigGetString("RUQ", (const char*)BAD, value);
}
static void crashInSettingInt(void) {
  int32_t value;
  ruqConfigGetInt((const char*)BAD, "Key", &value);
}
static void crashInDecompress(void) {
  void* output = 0;
  int32_t length = 0;
  ruqCompressionDecompress(BAD, 100, &output, &length, RUQ_COMPRESSION_ZLIB);
}
static void crashInSurface(void) {
  ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 640, BAD, 0);
  ruqSurfaceInvalidateRect(0, 0, 320, 480);
  ruqSurfacePresent();
}
static void crashInAudioPlay(void) { ruqAudioPlay((const char*)BAD, 1); }
static void crashInAudioBuffer(void) { ruqAudioPlayFromBuffer(BAD, 4096, 1); }
static void crashInSocketSend(void) {
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketSendTo(socket, "x", 1, 0, socket ? (const ruqSocketAddress*)BAD : &badAddress);
}
static void crashInInetAton(void) {
  uint32_t address;
  ruqInetAton(&address, (const char*)BAD);
}
static void crashInMessage(void) { ruqDebugShowError(0, (const char*)BAD); }
static void crashInTraceLine(void) { ruqDebugTraceLine((const char*)BAD); }
static void crashInSha1(void) {
  uint8_t digest[20];
  ruqCryptoSha1(BAD, 100, digest);
}
static void crashInSecureStorage(void) { ruqSecureStoragePut(BAD, 100); }

static void (*const crashes[])(void) = {
    crashInFileOpen,    crashInFileRename,     crashInFileExists,  crashInFileList,    crashInFileWrite,
    crashInSettingString, crashInSettingInt,   crashInDecompress,  crashInSurface,     crashInAudioPlay,
    crashInAudioBuffer, crashInSocketSend,     crashInInetAton,    crashInMessage,     crashInTraceLine,
    crashInSha1,        crashInSecureStorage,
};
#define CRASH_KINDS ((int)(sizeof crashes / sizeof crashes[0]))

static int readCount(void) {
  ruqFile* file = ruqFileOpen("count.txt", "r");
  if (!file) return 0;
  unsigned char bytes[2] = {0, 0};
  ruqFileRead(bytes, 1, 2, file);
  ruqFileClose(file);
  return bytes[0] | bytes[1] << 8;
}

static int writeCount(int count) {
  ruqFile* file = ruqFileOpen("count.txt", "w");
  if (!file) return 1;
  unsigned char bytes[2] = {(unsigned char)count, (unsigned char)(count >> 8)};
  int written = (int)ruqFileWrite(bytes, 1, 2, file);
  return ruqFileClose(file) != 0 || written != 2;
}

static int messagesSeen;
static int32_t seeMessage(void* text, void* user) {
  (void)text, (void)user;
  messagesSeen++;
  return 0;  // dealt with: no box
}

// Everything the crashes went through, used as a module that never crashed would.
static void checkHostParts(void) {
  // Files: an open, a write and a read back, through the pool of scratch paths.
  for (int i = 0; i < 40; i++) {
    ruqFile* file = ruqFileOpen("after.txt", "wb");
    RUQ_CHECK(file != 0);
    if (!file) break;
    RUQ_CHECK_EQ((int)ruqFileWrite("after", 1, 5, file), 5);
    RUQ_CHECK_EQ(ruqFileClose(file), 0);
  }
  ruqFile* file = ruqFileOpen("after.txt", "rb");
  char text[8] = {0};
  RUQ_CHECK(file != 0);
  if (file) {
    RUQ_CHECK_EQ((int)ruqFileRead(text, 1, 5, file), 5);
    ruqFileClose(file);
  }
  RUQ_CHECK_STR(text, "after");
  RUQ_CHECK_EQ(ruqFileRename("after.txt", "renamed.txt"), 0);
  RUQ_CHECK(ruqFileCheckExists("renamed.txt"));
  ruqFileList* list = ruqFileListDirectory("");
  RUQ_CHECK(list != 0);
  if (list) ruqFileListClose(list);
  // The application's error state is recorded again: no bracket was left open.
  RUQ_CHECK(ruqFileOpen("missing.txt", "rb") == 0);
  RUQ_CHECK_EQ(ruqFileGetError(), 4);

  // Settings.
  int32_t value = 0;
  RUQ_CHECK_EQ(ruqConfigGetInt("hostcalls", "Answer", &value), 0);
  RUQ_CHECK_EQ(value, 42);

  // Compression: "hello" in zlib form.
  static const uint8_t hello[] = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15};
  char out[16] = {0};
  void* output = out;
  int32_t length = sizeof out;
  RUQ_CHECK_EQ(ruqCompressionDecompress(hello, sizeof hello, &output, &length, RUQ_COMPRESSION_ZLIB), 0);
  RUQ_CHECK_EQ(length, 5);
  RUQ_CHECK_STR(out, "hello");

  // Surface.
  static uint16_t pixels[320 * 480];
  RUQ_CHECK_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 640, pixels, 0), 0);
  ruqSurfaceInvalidateRect(0, 0, 320, 480);
  RUQ_CHECK_EQ(ruqSurfacePresent(), 0);

  // Sound.
  static int16_t samples[256];
  RUQ_CHECK_EQ(ruqSoundChannelPlay(0, samples, 256, 1, 0), 0);
  RUQ_CHECK_EQ(ruqSoundChannelStop(0), 0);

  // Sockets: a datagram to itself on the loopback.
  ruqSocket* socket = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  RUQ_CHECK(socket != 0);
  if (socket) {
    ruqSocketAddress address = {0};
    address.family = RUQ_SOCKET_FAMILY_IPV4;
    RUQ_CHECK_EQ(ruqInetAton(&address.ipv4, "127.0.0.1"), 0);
    RUQ_CHECK_EQ(ruqSocketBind(socket, &address, 0), 0);
    RUQ_CHECK_EQ(ruqSocketGetLocalName(socket, &address), 0);
    RUQ_CHECK_EQ(ruqSocketSendTo(socket, "ping", 4, 0, &address), 4);
    RUQ_CHECK_EQ(ruqSocketClose(socket), 0);
  }

  // Messages: the application sees each one again.
  RUQ_CHECK_EQ(ruqDebugRegister(RUQ_DEBUG_CB_ERROR, seeMessage, 0), 0);
  ruqDebugShowError(0, "hostcalls: a message after the crashes");
  RUQ_CHECK_EQ(messagesSeen, 1);

  // Hashing and secure storage.
  uint8_t digest[20];
  RUQ_CHECK_EQ(ruqCryptoSha1("abc", 3, digest), 0);
  RUQ_CHECK_EQ(digest[0], 0xa9);
  RUQ_CHECK_EQ(ruqSecureStoragePut("saved", 5), 0);
  char saved[8] = {0};
  RUQ_CHECK_EQ(ruqSecureStorageGet(saved, 5), 0);
  RUQ_CHECK_STR(saved, "saved");
}

int main(void) {
  int count = readCount() + 1;
  if (writeCount(count) != 0) {
    ruqDebugTraceLine("hostcalls: cannot write count.txt");
    return 100;
  }
  if (count > CRASHES) {
    ruqDebugTraceLine("hostcalls: runs after the crashes");
    checkHostParts();
    return ruqTestExit();
  }
  if (ruqDeviceExecPushNext("crash_hostcalls", 0, 0) != 0) {
    ruqDebugTraceLine("hostcalls: cannot queue the next run");
    return 101;
  }
  crashes[count % CRASH_KINDS]();
  ruqDebugTraceLine("hostcalls: not reached after the fault");
  return 102;
}
