/*
 * Tests the compression device through its streams, its one-call decompression and its
 * self-checking streams, using data files, damaged copies of them and data built in memory. Input
 * reaches a stream through a read callback, usually readSource over a Source, and readAll pulls
 * the output until a read delivers nothing or fails. The fixture starts the devices, installs a
 * memory manager that tracks its live blocks, and stops everything after each test. That manager's
 * globals and core.appRunning are shared between tests, so TearDown resets the flag and empties
 * the block set. A stream keeps a pointer to its Source, which must outlive every read made
 * through it.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <ruq/compression.h>
#include <ruq/errors.h>
#include <ruq/memory.h>
#include <zlib.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "compression/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string dataPath(const std::string& name) { return std::string(ZV_COMPRESSION_DATA) + "/" + name; }

// Lets a test pass over an optional fixture quietly, where readData would record a failure. The
// pointer is only compared with null after fclose, not used again.
bool dataExists(const std::string& name) {
  FILE* file = fopen(dataPath(name).c_str(), "rb");
  if (file) fclose(file);
  return file != nullptr;
}

// A missing file records a non-fatal failure and gives empty bytes, so the calling test goes on.
// Callers that index into the result use at() where a short file must not be read past its end.
Bytes readData(const std::string& name) {
  Bytes bytes;
  FILE* file = fopen(dataPath(name).c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "missing test data " << dataPath(name);
    return bytes;
  }
  uint8_t chunk[65536];
  size_t count;
  while ((count = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + count);
  fclose(file);
  return bytes;
}

// A read callback over bytes in memory that answers every request in full
// while bytes remain. `extraClaim` makes it claim more than it wrote.
struct Source {
  const Bytes* bytes;
  // Advances by the bytes really copied, not by the number claimed, so comparing it with the
  // input's size shows whether a stream consumed everything.
  size_t position = 0;
  // Added to the answer only while bytes remain; the answer at the end is answerAtEnd alone.
  int32_t extraClaim = 0;
  int32_t answerAtEnd = 0;  // what it returns once nothing is left
  // Counts the calls that find nothing left as well, so an unchanged count proves that the
  // callback was not asked again.
  int calls = 0;
  int32_t largestRequest = 0;
};

// With 5 bytes and requests of 2 it answers 2, 2, 1 and then answerAtEnd. The context must be a
// Source, because the cast is not checked.
int32_t readSource(ruqCompressionReadRequest* request, void* context) {
  auto* source = static_cast<Source*>(context);
  source->calls++;
  if (request->count > source->largestRequest) source->largestRequest = request->count;
  size_t left = source->bytes->size() - source->position;
  if (left == 0) return source->answerAtEnd;
  size_t count = size_t(request->count) < left ? size_t(request->count) : left;
  memcpy(request->buffer, source->bytes->data() + source->position, count);
  source->position += count;
  return int32_t(count) + source->extraClaim;
}

struct Outcome {
  bool opened = false;
  Bytes output;
  int32_t error = 0;  // the code of the read that ended it, 0 when a read delivered nothing
};

// Reads a whole stream, the wanted count of each read taken in turn from
// `pieces`, until a read delivers nothing or fails.
Outcome readAll(const Bytes& input, int32_t format, const std::vector<int32_t>& pieces) {
  Outcome outcome;
  // The stream holds this local's address, so the stream has to be closed before the function
  // returns.
  Source source{&input};
  ruqCompressionStream* stream = streamOpen(format, readSource, &source);
  if (!stream) {
    outcome.error = ruqCompressionGetError();
    return outcome;
  }
  outcome.opened = true;
  Bytes& output = outcome.output;
  // Only saves reallocations for typical inputs; the vector still grows when the output is larger.
  output.reserve(input.size() * 4 + 4096);
  for (size_t turn = 0;; turn++) {
    int32_t wanted = pieces[turn % pieces.size()];
    size_t before = output.size();
    // Room is made for the full request first and cut back afterwards to what came. With 4096
    // bytes held, 4096 wanted and 1000 delivered, the size goes 4096, 8192, 5096.
    output.resize(before + size_t(wanted));
    int32_t count = wanted;
    int32_t result = streamRead(stream, output.data() + before, &count);
    // A negative count is taken as 0, since converting it to size_t would ask for an enormous
    // vector.
    output.resize(before + size_t(count < 0 ? 0 : count));
    // The code is fetched at once, before any other call on the device could change it.
    if (result != 0) {
      outcome.error = ruqCompressionGetError();
      EXPECT_EQ(count, 0) << "a failed read delivers nothing";
      break;
    }
    EXPECT_LE(count, wanted);
    if (count == 0) break;
    // Stops at more than 64 MiB (67108864 bytes), so a decoder that never reports an end fails the
    // test instead of filling memory.
    if (output.size() > 64u << 20) {
      ADD_FAILURE() << "stream does not end";
      break;
    }
  }
  // A stream whose read has failed is still open and must be closed like any other, or it would
  // keep one of the four places.
  EXPECT_EQ(streamClose(stream), 0);
  return outcome;
}

// One call without an output buffer. The result owns its bytes.
struct OneCall {
  int32_t result;
  int32_t error;
  Bytes output;
};

// Passing a null output makes the call allocate the buffer itself. The bytes are copied out and
// the block is given back, so the caller has nothing to free.
OneCall decompressAll(const Bytes& input, int32_t format) {
  void* output = nullptr;
  // Starts at -1 so that the check for 0 after a failure proves the call wrote the length.
  int32_t length = -1;
  OneCall call;
  call.result = decompressBuffer(input.data(), int32_t(input.size()), &output, &length, format);
  // Fetched before ruqFree and also after success, so this field means something only when the
  // result is not 0.
  call.error = ruqCompressionGetError();
  if (call.result == 0) {
    call.output.assign(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + length);
  } else {
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(length, 0);
  }
  ruqFree(output);
  return call;
}

// The application's memory manager in these tests: the process allocator,
// with every live block known, so that a test sees what the streams took
// from the application and whether they gave it back.
std::set<void*> appBlocks;
// Counts successful first allocations. Growing an existing block does not add to it, which lets a
// test tell one growing buffer from several separate ones.
int appAllocations = 0;

void* appAllocate(int32_t size) {
  void* block = malloc(size_t(size));
  if (block) {
    appBlocks.insert(block);
    appAllocations++;
  }
  return block;
}
// A null block is treated as a new allocation and is counted as one. When realloc fails the old
// block stays valid, so it also stays in the set.
void* appReallocate(void* block, int32_t size) {
  if (!block) return appAllocate(size);
  void* resized = realloc(block, size_t(size));
  if (resized) {
    // The old address has to go before the new one is added. If realloc grew the block in place
    // both are the same, and the opposite order would drop a live block from the set.
    appBlocks.erase(block);
    appBlocks.insert(resized);
  }
  return resized;
}
// Erasing from the set finds double frees and foreign pointers. Null is never put in the set, so
// passing it here counts as a failure too.
void appRelease(void* block) {
  EXPECT_EQ(appBlocks.erase(block), 1u) << "not a block of the application's memory manager";
  free(block);
}
const ruqMemoryManager appManager = {appAllocate, appReallocate, appRelease};

// The device as the application sees it: started, with its errors recorded.
class Compression : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_MEMORY | SW_COMPRESSION), 0);
    ASSERT_EQ(ruqMemorySetManager(&appManager), 0);
    // Reset after the devices have started and the manager is in place, so the count covers only
    // what the test itself causes.
    appAllocations = 0;
    errorEnableForApp();
  }
  void TearDown() override {
    // Cleared before the devices stop. Stopping then does not give back what an open stream still
    // holds in the application's memory, so such a block shows up in the check below.
    core.appRunning = 0;
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
    EXPECT_TRUE(appBlocks.empty()) << appBlocks.size() << " blocks of the application left";
    // Leftover blocks go straight to free and the set is emptied, so one leaking test does not
    // make the following ones fail.
    for (void* block : appBlocks) free(block);
    appBlocks.clear();
  }
  // Checks severity and code together. These tests expect misuse for a handle that is not open and
  // for a fifth stream, and failure for bad arguments and bad data.
  static void expectError(int32_t code, int32_t severity) {
    EXPECT_EQ(errorSeverity(DEV_COMPRESSION), severity);
    EXPECT_EQ(ruqCompressionGetError(), code);
  }
};

struct RealFile {
  const char* name;
  int32_t format;
  const char* decompressed;  // the file whose bytes it holds
  int32_t endError;          // how reading past its end fails (0: it delivers nothing)
};

// Stored data has no end mark of its own, so reading past it fails with the end code. The
// compressed formats know where they end and deliver nothing from then on.
const RealFile kRealFiles[] = {
    {"original.bin", RUQ_COMPRESSION_STORED, "original.bin", RUQ_COMPRESSION_ERR_END},
    {"named.gz", RUQ_COMPRESSION_GZIP, "original.bin", 0},
    {"flags.gz", RUQ_COMPRESSION_GZIP, "original.bin", 0},
    {"empty.gz", RUQ_COMPRESSION_GZIP, "", 0},
    {"level0.zz", RUQ_COMPRESSION_ZLIB, "original.bin", 0},
    {"level1.zz", RUQ_COMPRESSION_ZLIB, "original.bin", 0},
    {"level9.zz", RUQ_COMPRESSION_ZLIB, "original.bin", 0},
    {"patched.lzma", RUQ_COMPRESSION_LZMA, "original.bin", 0},
    {"sdk.lzma", RUQ_COMPRESSION_LZMA, "original.bin", 0},
    // xz leaves the size unknown; such a header is not taken for LZMA.
    {"unknown.lzma", RUQ_COMPRESSION_STORED, "unknown.lzma", RUQ_COMPRESSION_ERR_END},
};

// Single sizes run from one byte to 4 MiB. The last list is cycled: its 16 sizes add up to 4179
// bytes a round, so reads begin at ever shifting offsets within the decoder's blocks.
const std::vector<std::vector<int32_t>> kPieceSizes = {
    {1}, {7}, {1000}, {2048}, {4099}, {32768}, {1 << 22}, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597},
};

// Each file is read once with detection and once with its format named, and both must give the
// same bytes. Then each other format is named in turn and must be refused.
TEST_F(Compression, TheToolsOutputsAreRecognisedAndDecompressedByStreamInPiecesOfEverySize) {
  for (const RealFile& file : kRealFiles) {
    if (!dataExists(file.name)) {
      // Only the LZMA SDK's encoder is optional on a build machine.
      EXPECT_STREQ(file.name, "sdk.lzma");
      continue;
    }
    SCOPED_TRACE(file.name);
    Bytes input = readData(file.name);
    Bytes expected = *file.decompressed ? readData(file.decompressed) : Bytes();
    for (int32_t request : {int32_t(RUQ_COMPRESSION_DETECT), file.format}) {
      for (const auto& pieces : kPieceSizes) {
        // The smallest pieces once per file: they are slow and find the same faults.
        if (pieces[0] < 16 && pieces.size() == 1 && request != RUQ_COMPRESSION_DETECT) continue;
        SCOPED_TRACE(testing::Message() << "format " << request << ", first piece " << pieces[0]);
        Outcome outcome = readAll(input, request, pieces);
        ASSERT_TRUE(outcome.opened) << "error " << outcome.error;
        EXPECT_EQ(outcome.error, file.endError);
        EXPECT_TRUE(outcome.output == expected) << outcome.output.size() << " bytes for " << expected.size();
      }
    }
    // Relies on the format constants being consecutive from STORED to LZMA. STORED is refused for
    // compressed data as well, although any bytes could be passed through unchanged.
    for (int32_t other = RUQ_COMPRESSION_STORED; other <= RUQ_COMPRESSION_LZMA; other++) {
      if (other == file.format) continue;
      Outcome outcome = readAll(input, other, {4096});
      EXPECT_FALSE(outcome.opened) << "format " << other;
      EXPECT_EQ(outcome.error, RUQ_COMPRESSION_ERR_FORMAT) << "format " << other;
    }
  }
}

// The one-call form treats the end of stored data as success, while a stream reports it as an
// error; that is why endError is not looked at here.
TEST_F(Compression, TheToolsOutputsDecompressInOneCall) {
  for (const RealFile& file : kRealFiles) {
    if (!dataExists(file.name)) continue;
    SCOPED_TRACE(file.name);
    Bytes input = readData(file.name);
    Bytes expected = *file.decompressed ? readData(file.decompressed) : Bytes();
    OneCall call = decompressAll(input, RUQ_COMPRESSION_DETECT);
    ASSERT_EQ(call.result, 0) << "error " << call.error;
    EXPECT_TRUE(call.output == expected) << call.output.size() << " bytes for " << expected.size();

    // Into the caller's buffer: as much as fits, and the count of what came.
    for (size_t room : {expected.size() + 100, expected.size(), expected.size() / 3}) {
      // A caller's buffer of length zero is an argument error, so the empty file is tried only
      // with the room of 100 bytes.
      if (room == 0) continue;
      Bytes buffer(room, 0xEE);
      void* output = buffer.data();
      int32_t length = int32_t(room);
      ASSERT_EQ(decompressBuffer(input.data(), int32_t(input.size()), &output, &length, file.format), 0);
      // The pointer must come back unchanged, which shows that the call filled the caller's buffer
      // and did not allocate another.
      EXPECT_EQ(output, buffer.data());
      size_t delivered = room < expected.size() ? room : expected.size();
      ASSERT_EQ(size_t(length), delivered);
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + long(delivered), expected.begin()));
    }
  }
}

TEST_F(Compression, TheFixturesCarryTheHeaderFieldsTheyAreMeantToCover) {
  // Flag bits of byte 3 of a gzip header, as the gzip format defines them. Other tests build on
  // named.gz having only the name and flags.gz having all four fields.
  enum { FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10 };
  EXPECT_EQ(readData("named.gz").at(3), FNAME);
  EXPECT_EQ(readData("flags.gz").at(3), FHCRC | FEXTRA | FNAME | FCOMMENT);
  Bytes original = readData("original.bin");
  uint64_t patchedSize = 0;
  Bytes patched = readData("patched.lzma");
  // An LZMA header is one properties byte, four bytes of dictionary size and eight bytes of data
  // size, lowest byte first. Bytes 0x34 0x12 followed by zeros at offset 5 give 0x1234.
  for (int i = 0; i < 8; i++) patchedSize |= uint64_t(patched.at(5 + i)) << (8 * i);
  EXPECT_EQ(patchedSize, original.size());
  Bytes unknown = readData("unknown.lzma");
  // Eight bytes of 0xFF are the format's way of saying that the size is unknown.
  EXPECT_EQ(Bytes(unknown.begin() + 5, unknown.begin() + 13), Bytes(8, 0xFF));
  if (dataExists("sdk.lzma")) {
    // The SDK's encoder writes the size and no end mark: the stream is shorter
    // than xz's, which carries one.
    Bytes sdk = readData("sdk.lzma");
    // Both files state the same size because they hold the same original, so a stale or swapped
    // fixture is noticed here.
    EXPECT_EQ(Bytes(sdk.begin() + 5, sdk.begin() + 13), Bytes(patched.begin() + 5, patched.begin() + 13));
  }
}

TEST_F(Compression, ShortStoredStreamsDeliverEveryByteOnceThenEnd) {
  // Up to 13 bytes are read ahead to tell the formats apart; a stream shorter
  // than that must still hand all of them out.
  const char text[] = "Short stored text!";
  // The array's size counts the terminating zero, so the lengths run from 1 to 18 and lie on both
  // sides of the 13 bytes read ahead.
  for (size_t length = 1; length < sizeof text; length++) {
    Bytes input(text, text + length);
    for (int32_t piece : {1, 2, 64}) {
      Outcome outcome = readAll(input, RUQ_COMPRESSION_DETECT, {piece});
      ASSERT_TRUE(outcome.opened);
      EXPECT_EQ(outcome.output, input) << length << " bytes read " << piece << " at a time";
      // Every byte has been delivered by then; the error only says that a further read found
      // nothing.
      EXPECT_EQ(outcome.error, RUQ_COMPRESSION_ERR_END);
    }
  }

  Bytes one = {0x42};
  Source source{&one};
  ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_STORED, readSource, &source);
  ASSERT_NE(stream, nullptr);
  uint8_t buffer[10] = {};
  int32_t count = 10;
  // Ten bytes are wanted and one exists. A short read succeeds with the smaller count, and only
  // the next read reports the end.
  ASSERT_EQ(streamRead(stream, buffer, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buffer[0], 0x42);
  for (int again = 0; again < 2; again++) {
    count = 10;
    EXPECT_EQ(streamRead(stream, buffer, &count), 1);
    EXPECT_EQ(count, 0);
    expectError(RUQ_COMPRESSION_ERR_END, SEV_FAILURE);
  }
  // The only call is the one that delivered the byte, made while the stream was opened or first
  // read. The two failing reads have to answer from the stream's own state.
  EXPECT_EQ(source.calls, 1) << "the ended input is not asked again";
  streamClose(stream);
}

TEST_F(Compression, ReadsAfterTheEndOfCompressedDataDeliverNothingAndSucceed) {
  for (const char* name : {"level9.zz", "named.gz", "patched.lzma", "sdk.lzma"}) {
    if (!dataExists(name)) continue;
    SCOPED_TRACE(name);
    Bytes input = readData(name);
    Bytes expected = readData("original.bin");
    Source source{&input};
    ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &source);
    ASSERT_NE(stream, nullptr);
    // Exactly the decompressed size, as the module loader reads.
    Bytes output(expected.size());
    int32_t count = int32_t(output.size());
    ASSERT_EQ(streamRead(stream, output.data(), &count), 0);
    ASSERT_EQ(size_t(count), expected.size());
    EXPECT_TRUE(output == expected);
    for (int again = 0; again < 3; again++) {
      count = 100;
      EXPECT_EQ(streamRead(stream, output.data(), &count), 0);
      EXPECT_EQ(count, 0);
    }
    // Compressed data ends without any error being recorded, unlike stored data.
    EXPECT_EQ(ruqCompressionGetError(), ERR_NONE);
    streamClose(stream);
  }
}

TEST_F(Compression, TheLzmaHeaderSizeEndsStreamsThatHaveNoEndMark) {
  // The size says where the data stops; an end mark before it ends the data
  // too. A size larger than the data with no end mark finds the input's end.
  Bytes patched = readData("patched.lzma");
  Bytes original = readData("original.bin");
  // Takes the data by value and changes the copy, so the fixture stays intact for the next case.
  // The size is written lowest byte first into bytes 5 to 12.
  auto withSize = [](Bytes data, uint64_t size) {
    for (int i = 0; i < 8; i++) data.at(5 + i) = uint8_t(size >> (8 * i));
    return data;
  };
  // The header's size wins over the data: output stops 1000 bytes early although more could be
  // decoded, and this counts as a normal end.
  Outcome shorter = readAll(withSize(patched, original.size() - 1000), RUQ_COMPRESSION_LZMA, {4096});
  EXPECT_EQ(shorter.error, 0);
  EXPECT_TRUE(shorter.output == Bytes(original.begin(), original.end() - 1000));
  // The end mark comes 1000 bytes before the stated size and is accepted as the end, without an
  // error.
  Outcome longer = readAll(withSize(patched, original.size() + 1000), RUQ_COMPRESSION_LZMA, {4096});
  EXPECT_EQ(longer.error, 0);
  EXPECT_TRUE(longer.output == original);
  if (dataExists("sdk.lzma")) {
    // With neither an end mark nor the stated size reached, the decoder runs out of input, and
    // that is an error.
    Outcome noMark = readAll(withSize(readData("sdk.lzma"), original.size() + 1000), RUQ_COMPRESSION_LZMA, {4096});
    EXPECT_EQ(noMark.error, RUQ_COMPRESSION_ERR_END);
  }
}

TEST_F(Compression, ARequestedFormatMustMatchTheData) {
  Bytes gzip = readData("named.gz");
  Source source{&gzip};
  EXPECT_EQ(streamOpen(RUQ_COMPRESSION_ZLIB, readSource, &source), nullptr);
  expectError(RUQ_COMPRESSION_ERR_FORMAT, SEV_FAILURE);

  // The unknown-size header is stored data: LZMA is refused, stored passes it.
  Bytes unknown = readData("unknown.lzma");
  // Refusal happens at opening, so no output has to be considered. The same bytes opened as stored
  // come back with their header unchanged.
  EXPECT_FALSE(readAll(unknown, RUQ_COMPRESSION_LZMA, {4096}).opened);
  EXPECT_EQ(readAll(unknown, RUQ_COMPRESSION_STORED, {4096}).output, unknown);
}

TEST_F(Compression, FourStreamsAtMostAndClosingFreesOne) {
  Bytes input = readData("original.bin");
  // One source for each attempt to open, including the refused fifth one, so the streams cannot
  // disturb each other's read position.
  Source sources[6] = {{&input}, {&input}, {&input}, {&input}, {&input}, {&input}};
  ruqCompressionStream* streams[4];
  for (int i = 0; i < 4; i++) {
    streams[i] = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &sources[i]);
    ASSERT_NE(streams[i], nullptr);
    for (int j = 0; j < i; j++) EXPECT_NE(streams[i], streams[j]);
  }
  EXPECT_EQ(streamOpen(RUQ_COMPRESSION_DETECT, readSource, &sources[4]), nullptr);
  expectError(ERR_TOO_MANY, SEV_MISUSE);
  void* output = nullptr;
  int32_t length = 0;
  // The one-call form needs a stream for itself, so it fails in the same way while four are open.
  EXPECT_EQ(decompressBuffer(input.data(), int32_t(input.size()), &output, &length, 0), 1);
  expectError(ERR_TOO_MANY, SEV_MISUSE);

  EXPECT_EQ(streamClose(streams[2]), 0);
  ruqCompressionStream* again = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &sources[5]);
  // The freed record is handed out again under the same address. A stale copy of a closed handle
  // can therefore become valid again and refer to a different stream.
  EXPECT_EQ(again, streams[2]);
  // The open streams went on reading their own sources.
  uint8_t byte;
  int32_t count = 1;
  // Reading the first stream after the others were opened and one was replaced shows that its
  // position and buffered bytes are its own.
  ASSERT_EQ(streamRead(streams[0], &byte, &count), 0);
  EXPECT_EQ(byte, input[0]);
  for (ruqCompressionStream* stream : {streams[0], streams[1], again, streams[3]}) {
    EXPECT_EQ(streamClose(stream), 0);
  }
}

TEST_F(Compression, HandlesAndArgumentsAreChecked) {
  Bytes input = readData("original.bin");
  Source source{&input};
  uint8_t buffer[16];
  int32_t count = 16;

  for (int32_t format : {-1, 5, 100}) {
    EXPECT_EQ(streamOpen(format, readSource, &source), nullptr);
    expectError(ERR_PARAM, SEV_FAILURE);
  }
  EXPECT_EQ(streamOpen(RUQ_COMPRESSION_DETECT, nullptr, &source), nullptr);
  expectError(ERR_PARAM, SEV_FAILURE);
  // The arguments are checked before any input is pulled, so a refused opening consumes nothing.
  EXPECT_EQ(source.calls, 0);

  ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &source);
  ASSERT_NE(stream, nullptr);
  // An address that streamOpen never returned, pointing at uninitialised bytes. It has to be
  // refused for what it is, not for what it points to.
  auto* notAStream = reinterpret_cast<ruqCompressionStream*>(buffer);
  for (ruqCompressionStream* bad : {notAStream, static_cast<ruqCompressionStream*>(nullptr)}) {
    EXPECT_EQ(streamRead(bad, buffer, &count), 1);
    expectError(ERR_PARAM, SEV_MISUSE);
    EXPECT_EQ(streamClose(bad), 1);
    expectError(ERR_PARAM, SEV_MISUSE);
  }
  // Here the handle is good and only an argument is bad, so the severity is failure where the bad
  // handles above gave misuse.
  EXPECT_EQ(streamRead(stream, nullptr, &count), 1);
  expectError(ERR_PARAM, SEV_FAILURE);
  EXPECT_EQ(streamRead(stream, buffer, nullptr), 1);
  expectError(ERR_PARAM, SEV_FAILURE);
  for (int32_t wanted : {0, -1, INT32_MIN}) {
    count = wanted;
    EXPECT_EQ(streamRead(stream, buffer, &count), 1);
    expectError(ERR_PARAM, SEV_FAILURE);
  }
  // Argument errors leave the stream usable.
  count = 16;
  ASSERT_EQ(streamRead(stream, buffer, &count), 0);
  // Matching the first 16 bytes shows that none of the refused reads moved the stream forward.
  EXPECT_EQ(memcmp(buffer, input.data(), 16), 0);
  EXPECT_EQ(streamClose(stream), 0);
  // Closing ends the handle's validity, so a second close and a later read are misuse, just like a
  // pointer that was never a stream.
  EXPECT_EQ(streamClose(stream), 1);
  expectError(ERR_PARAM, SEV_MISUSE);
  count = 16;
  EXPECT_EQ(streamRead(stream, buffer, &count), 1);
  expectError(ERR_PARAM, SEV_MISUSE);
}

TEST_F(Compression, DecompressChecksItsArgumentsAndClearsTheOutputOnFailure) {
  Bytes input = readData("level9.zz");
  uint8_t mine[64];
  // The two flags choose whether the address of the local output or length is passed, or null. The
  // remaining values fill those locals before the call.
  struct Case {
    const char* what;
    const void* input;
    int32_t inputLength;
    bool outputPointer;
    void* outputTarget;
    bool lengthPointer;
    int32_t outputLength;
    int32_t format;
  } cases[] = {
      {"null input", nullptr, 10, true, nullptr, true, 0, 0},
      {"zero input length", input.data(), 0, true, nullptr, true, 0, 0},
      {"negative input length", input.data(), -5, true, nullptr, true, 0, 0},
      {"null output pointer", input.data(), int32_t(input.size()), false, nullptr, true, 0, 0},
      {"null length pointer", input.data(), int32_t(input.size()), true, nullptr, false, 0, 0},
      {"buffer with zero length", input.data(), int32_t(input.size()), true, mine, true, 0, 0},
      {"buffer with negative length", input.data(), int32_t(input.size()), true, mine, true, -64, 0},
      {"format above 4", input.data(), int32_t(input.size()), true, nullptr, true, 0, 5},
      {"negative format", input.data(), int32_t(input.size()), true, nullptr, true, 0, -1},
  };
  for (const Case& c : cases) {
    void* output = c.outputTarget;
    int32_t length = c.outputLength;
    EXPECT_EQ(decompressBuffer(c.input, c.inputLength, c.outputPointer ? &output : nullptr,
                               c.lengthPointer ? &length : nullptr, c.format),
              1)
        << c.what;
    expectError(ERR_PARAM, SEV_FAILURE);
    // Each result that can be written is cleared by itself: with a null length pointer the output
    // is still set to null, and the other way round.
    if (c.outputPointer) {
      EXPECT_EQ(output, nullptr) << c.what;
    }
    if (c.lengthPointer) {
      EXPECT_EQ(length, 0) << c.what;
    }
  }

  // A failed decompression into the caller's buffer also reports no output.
  Bytes corrupt = input;
  corrupt[20] ^= 0xFF;
  void* output = mine;
  int32_t length = sizeof mine;
  // Damaged data clears the caller's pointer and length. Input that is merely cut short keeps both
  // and reports what was decoded, as a later test checks, so the two failures must not be merged.
  EXPECT_EQ(decompressBuffer(corrupt.data(), int32_t(corrupt.size()), &output, &length, 0), 1);
  expectError(RUQ_COMPRESSION_ERR_FORMAT, SEV_FAILURE);
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(length, 0);
}

TEST_F(Compression, OneByteOfInputStillDecompressesInOneCall) {
  // The output starts at the input's size and grows by half: from one byte
  // it still has to grow.
  Bytes one = {'x'};
  // In whole numbers half of 1 is 0, so growth by half alone would leave the buffer at one byte
  // for ever.
  OneCall call = decompressAll(one, RUQ_COMPRESSION_DETECT);
  ASSERT_EQ(call.result, 0) << call.error;
  EXPECT_EQ(call.output, one);
}

TEST_F(Compression, AFailedStreamFailsEveryLaterReadWithTheSameCode) {
  Bytes input = readData("level9.zz");
  // Flips four bits in the middle of the file, far from the header, so the stream opens and the
  // damage is met only while reading.
  input[input.size() / 2] ^= 0x55;
  Source source{&input};
  ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &source);
  ASSERT_NE(stream, nullptr);
  Bytes buffer(1 << 20);
  int32_t count = int32_t(buffer.size());
  ASSERT_EQ(streamRead(stream, buffer.data(), &count), 1);
  expectError(RUQ_COMPRESSION_ERR_FORMAT, SEV_FAILURE);
  // Taken after the failing read. If the later reads pulled any input the count would rise, and
  // the comparison below would show it.
  int callsAtFailure = source.calls;
  for (int again = 0; again < 2; again++) {
    count = 10;
    EXPECT_EQ(streamRead(stream, buffer.data(), &count), 1);
    EXPECT_EQ(count, 0);
    expectError(RUQ_COMPRESSION_ERR_FORMAT, SEV_FAILURE);
  }
  EXPECT_EQ(source.calls, callsAtFailure);
  streamClose(stream);
}

// Variants of the gzip header that this reader does not take: it reads them
// as zlib data, which they are not either.
TEST_F(Compression, GzipHeadersItDoesNotTakeFallBackToZlibAndFail) {
  Bytes original = readData("original.bin");
  Bytes flags = readData("flags.gz");
  Bytes named = readData("named.gz");
  // Builds a valid header with a longer comment, so that only the header's length decides whether
  // the reader accepts it.
  auto withComment = [&](size_t length) {
    // named.gz with FCOMMENT: the comment goes after the name.
    Bytes data = named;
    data[3] |= 0x10;
    // The name starts at byte 10 because named.gz has no extra field. A name of 5 letters takes
    // bytes 10 to 14, its zero byte 15, and the comment is inserted at 16.
    size_t nameEnd = size_t(std::find(data.begin() + 10, data.end(), 0) - data.begin()) + 1;
    Bytes comment(length, 'c');
    comment.push_back(0);
    data.insert(data.begin() + long(nameEnd), comment.begin(), comment.end());
    return data;
  };
  Bytes reserved = flags;
  // Bit 0x20 has no meaning in the gzip format and must be zero.
  reserved[3] |= 0x20;
  Bytes method = flags;
  // Byte 2 is the compression method, and deflate is number 8.
  method[2] = 7;
  struct Case {
    const char* what;
    Bytes data;
    bool decodes;
  } cases[] = {
      {"a comment that fits the 2048-byte buffer", withComment(1500), true},
      {"a comment that does not", withComment(2100), false},
      {"a reserved flag bit", reserved, false},
      {"method 7", method, false},
      {"the header alone, cut in the name", Bytes(named.begin(), named.begin() + 14), false},
  };
  for (const Case& c : cases) {
    Outcome outcome = readAll(c.data, RUQ_COMPRESSION_GZIP, {32768});
    // Opening looks only at the first few bytes, so even these headers open as gzip. The fault
    // appears at the first read, before any output.
    ASSERT_TRUE(outcome.opened) << c.what;
    if (c.decodes) {
      EXPECT_EQ(outcome.error, 0) << c.what;
      EXPECT_TRUE(outcome.output == original) << c.what;
    } else {
      EXPECT_EQ(outcome.error, RUQ_COMPRESSION_ERR_FORMAT) << c.what;
      EXPECT_TRUE(outcome.output.empty()) << c.what;
    }
  }
}

// Length of a gzip member header (RFC 1952), worked out here independently.
size_t gzipHeaderLength(const Bytes& data) {
  uint8_t flags = data.at(3);
  size_t position = 10;
  // The extra field is a two-byte length, lowest byte first, and then that many bytes. Length
  // bytes 4 and 0 at offset 10 move the position to 16.
  if (flags & 0x04) position += 2 + (size_t(data.at(position)) | size_t(data.at(position + 1)) << 8);
  for (uint8_t text : {0x08, 0x10}) {
    if (flags & text) position = size_t(std::find(data.begin() + long(position), data.end(), 0) - data.begin()) + 1;
  }
  if (flags & 0x02) position += 2;
  return position;
}

// Every cut of a compressed file: what comes out is a prefix of the
// original, and the stream ends with the code for the data's fault.
TEST_F(Compression, TruncatedInputsFailWithTheirCodesAndNeverDeliverWrongBytes) {
  Bytes original = readData("original.bin");
  for (const char* name : {"level1.zz", "level9.zz", "named.gz", "flags.gz", "patched.lzma", "sdk.lzma"}) {
    if (!dataExists(name)) continue;
    SCOPED_TRACE(name);
    Bytes full = readData(name);
    // The format is told from the file name: a final zz is zlib, .gz is gzip, and what remains is
    // LZMA. A new fixture has to follow this naming.
    int32_t format = name[strlen(name) - 1] == 'z' && name[strlen(name) - 2] == 'z' ? RUQ_COMPRESSION_ZLIB
                     : strstr(name, ".gz") ? RUQ_COMPRESSION_GZIP
                                           : RUQ_COMPRESSION_LZMA;
    size_t gzipHeader = format == RUQ_COMPRESSION_GZIP ? gzipHeaderLength(full) : 0;
    std::vector<size_t> cuts;
    // Every length below 64 is tried because the headers lie there and each of their bytes can
    // matter.
    for (size_t cut = 1; cut < 64 && cut < full.size(); cut++) cuts.push_back(cut);
    // Spreads about forty cuts over the body. A file of 4100 bytes gives a step of 101 and the
    // cuts 64, 165, 266 and so on.
    for (size_t cut = 64; cut < full.size(); cut += full.size() / 41 + 1) cuts.push_back(cut);
    // The last 16 bytes are cut one at a time, which covers gzip's eight-byte trailer, zlib's
    // four-byte checksum and the LZMA end mark.
    for (size_t back = 1; back <= 16; back++) cuts.push_back(full.size() - back);
    for (size_t cut : cuts) {
      Bytes input(full.begin(), full.begin() + long(cut));
      Outcome outcome = readAll(input, RUQ_COMPRESSION_DETECT, {4096});
      ASSERT_TRUE(outcome.opened) << cut;
      // Has to be an ASSERT: the comparison below takes its length from the output alone and would
      // run past the original if the output were longer.
      ASSERT_LE(outcome.output.size(), original.size()) << cut;
      // Two bytes are needed to recognise zlib or gzip, and the whole 13-byte header to recognise
      // LZMA. Below that the data counts as stored.
      if (cut < 2 || (format == RUQ_COMPRESSION_LZMA && cut < 13)) {
        // Too short to be told apart: passed through.
        EXPECT_EQ(outcome.output, input) << cut;
        EXPECT_EQ(outcome.error, RUQ_COMPRESSION_ERR_END) << cut;
        continue;
      }
      bool outputIsPrefix = std::equal(outcome.output.begin(), outcome.output.end(), original.begin());
      EXPECT_TRUE(outputIsPrefix) << cut;
      // A gzip header that is cut is a format fault, while a cut in the data after it is an end
      // fault.
      if (format == RUQ_COMPRESSION_GZIP && cut < gzipHeader) {
        EXPECT_EQ(outcome.error, RUQ_COMPRESSION_ERR_FORMAT) << cut;
      } else if (format == RUQ_COMPRESSION_GZIP && cut >= full.size() - 8) {
        // Only the unchecked trailer is missing.
        EXPECT_EQ(outcome.error, 0) << cut;
        EXPECT_EQ(outcome.output.size(), original.size()) << cut;
      } else if (format == RUQ_COMPRESSION_LZMA && outcome.error == 0) {
        // The size in the header can end the data before its last bytes.
        EXPECT_GE(cut, full.size() - 16) << cut;
        EXPECT_EQ(outcome.output.size(), original.size()) << cut;
      } else {
        EXPECT_EQ(outcome.error, RUQ_COMPRESSION_ERR_END) << cut;
      }
      // The one-call form stops at the input's end and keeps what came before.
      OneCall call = decompressAll(input, RUQ_COMPRESSION_DETECT);
      if (call.result == 0) {
        EXPECT_TRUE(std::equal(call.output.begin(), call.output.end(), original.begin())) << cut;
      } else {
        // The one-call form reports cut input as a format fault, where the stream used above gives
        // the end code for the same bytes.
        EXPECT_EQ(call.error, RUQ_COMPRESSION_ERR_FORMAT) << cut;
      }
    }
  }
}

// Damaged bytes anywhere: the stream ends, with a data code when it fails;
// zlib's checksum lets no damaged output through.
TEST_F(Compression, CorruptInputsEndWithADataCodeAndNeverCrash) {
  Bytes original = readData("original.bin");
  for (const char* name : {"level9.zz", "level0.zz", "named.gz", "flags.gz", "patched.lzma", "sdk.lzma"}) {
    if (!dataExists(name)) continue;
    SCOPED_TRACE(name);
    Bytes full = readData(name);
    bool checked = strstr(name, ".zz") != nullptr;
    // A fixed seed with wrapping unsigned arithmetic gives the same damage on every run, so a
    // failure can be repeated from the position it prints.
    uint32_t seed = 12345;
    for (int trial = 0; trial < 60; trial++) {
      seed = seed * 1103515245u + 12345u;
      // The first 20 trials hit bytes 0 to 19, one each, to cover the headers; the rest land
      // anywhere. The shift drops the lowest bits, which repeat in short cycles in this kind of
      // generator.
      size_t position = trial < 20 ? size_t(trial) : (seed >> 8) % full.size();
      Bytes input = full;
      // The mask always has at least one bit set, so the byte really changes. Trial 0 flips 0x40;
      // trial 3 is odd and flips 0x20 together with 0x80, which makes 0xA0.
      input[position] ^= uint8_t(1u << (seed % 8)) | (trial & 1 ? 0x80 : 0);
      for (int32_t piece : {4096, 77}) {
        Outcome outcome = readAll(input, RUQ_COMPRESSION_DETECT, {piece});
        if (!outcome.opened) {
          // Running out of memory is allowed because bytes 1 to 4 of an LZMA header give the
          // dictionary size, and damage there can ask for gigabytes.
          EXPECT_TRUE(outcome.error == RUQ_COMPRESSION_ERR_FORMAT || outcome.error == ERR_MEM) << position;
          continue;
        }
        if (outcome.error != 0) {
          EXPECT_TRUE(outcome.error == RUQ_COMPRESSION_ERR_FORMAT || outcome.error == RUQ_COMPRESSION_ERR_END)
              << position << ": " << outcome.error;
        } else if (checked && position >= 2) {
          EXPECT_TRUE(outcome.output == original) << position;
        }
      }
      OneCall call = decompressAll(input, RUQ_COMPRESSION_DETECT);
      if (call.result != 0) {
        EXPECT_TRUE(call.error == RUQ_COMPRESSION_ERR_FORMAT || call.error == ERR_MEM) << position;
      }
    }
  }
}

TEST_F(Compression, ReadCallbacksThatClaimTooMuchOrFailAreHeldToWhatTheyWereAsked) {
  Bytes input = readData("level9.zz");
  Bytes original = readData("original.bin");
  Source overclaiming{&input};
  // A request for 2048 bytes is answered with 3048. Believing that would make the decoder read
  // beyond its own input buffer, so the claim has to be limited to the request.
  overclaiming.extraClaim = 1000;
  ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &overclaiming);
  ASSERT_NE(stream, nullptr);
  Bytes output(original.size() + 10);
  int32_t count = int32_t(output.size());
  ASSERT_EQ(streamRead(stream, output.data(), &count), 0);
  ASSERT_EQ(size_t(count), original.size());
  EXPECT_TRUE(Bytes(output.begin(), output.begin() + count) == original);
  streamClose(stream);

  // A negative answer counts as nothing: the input has ended.
  Bytes text = {'a', 'b', 'c', 'd', 'e'};
  Source failing{&text};
  // Applies only to the stream opened on this source below. The readAll call makes a source of its
  // own that answers 0 at the end, which gives the plain case to compare with.
  failing.answerAtEnd = -7;
  Outcome outcome = readAll(text, RUQ_COMPRESSION_STORED, {2});
  EXPECT_EQ(outcome.output, text);
  stream = streamOpen(RUQ_COMPRESSION_STORED, readSource, &failing);
  ASSERT_NE(stream, nullptr);
  uint8_t buffer[8];
  count = 8;
  // Eight bytes are wanted and five exist: the five are delivered with success, and the failure
  // waits for the next read.
  ASSERT_EQ(streamRead(stream, buffer, &count), 0);
  EXPECT_EQ(count, 5);
  count = 8;
  EXPECT_EQ(streamRead(stream, buffer, &count), 1);
  expectError(RUQ_COMPRESSION_ERR_END, SEV_FAILURE);
  streamClose(stream);
}

TEST_F(Compression, InputIsPulledInSmallBlocksWhateverIsRead) {
  // So a module is never held compressed in memory, however it is read.
  struct Case {
    const char* name;
    // The test expects exactly this value, not just an upper limit, so changing a decoder's input
    // buffer size means changing this table.
    int32_t largest;
  } cases[] = {{"level9.zz", 2048}, {"flags.gz", 2048}, {"patched.lzma", 1024}};
  for (const Case& c : cases) {
    Bytes input = readData(c.name);
    Source source{&input};
    ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &source);
    ASSERT_NE(stream, nullptr);
    // Asks for 1 MiB at once. If the size of the output request passed through to the callback,
    // largestRequest would show it.
    Bytes output(1 << 20);
    int32_t count = int32_t(output.size());
    ASSERT_EQ(streamRead(stream, output.data(), &count), 0);
    EXPECT_EQ(source.largestRequest, c.largest) << c.name;
    EXPECT_EQ(size_t(count), readData("original.bin").size()) << c.name;
    streamClose(stream);
  }
}

TEST_F(Compression, OneCallOutputComesFromTheApplicationsMemoryManager) {
  OneCall call = decompressAll(readData("level9.zz"), RUQ_COMPRESSION_DETECT);
  ASSERT_EQ(call.result, 0);
  EXPECT_TRUE(call.output == readData("original.bin"));
  // decompressAll gave the output back with ruqFree, which found it among the
  // manager's blocks; the buffer grew by reallocation from one allocation.
  EXPECT_EQ(appAllocations, 1);
  EXPECT_TRUE(appBlocks.empty());
}

TEST_F(Compression, TheLzmaDecoderOfTheApplicationsStreamsUsesItsMemory) {
  Bytes original = readData("original.bin");
  Bytes lzma = readData("patched.lzma");
  struct Case {
    const char* who;
    bool appRunning;
    bool internalCall;
    // Expected only when the application is running and the call is its own. Either condition
    // alone leaves the decoder in host memory.
    bool appMemory;
  } cases[] = {
      {"the application", true, false, true},
      {"host code while the application runs", true, true, false},
      {"host code with no application", false, false, false},
  };
  for (const Case& c : cases) {
    core.appRunning = c.appRunning;
    // Suspending error recording is what marks the calls up to errorResume as the host's own. The
    // two must stay paired, or the next case would run as an internal call.
    if (c.internalCall) errorSuspend();
    appAllocations = 0;
    Source source{&lzma};
    ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &source);
    ASSERT_NE(stream, nullptr) << c.who;
    // Looked at before the first read, because the decoder takes its memory when the stream is
    // opened.
    EXPECT_EQ(!appBlocks.empty(), c.appMemory) << c.who;
    Bytes output(original.size());
    int32_t count = int32_t(output.size());
    ASSERT_EQ(streamRead(stream, output.data(), &count), 0) << c.who;
    EXPECT_TRUE(output == original) << c.who;
    EXPECT_EQ(streamClose(stream), 0);
    // Checked while core.appRunning still has this case's value, since the flag decides whether
    // the application's memory is given back.
    EXPECT_TRUE(appBlocks.empty()) << c.who;
    if (c.internalCall) errorResume();
  }

  // Once the application has ended its heaps are gone, and so is what the
  // decoder held there: stopping the device does not free it again.
  core.appRunning = 1;
  Source source{&lzma};
  // The handle is dropped on purpose: the stream has to be still open when the device stops.
  ASSERT_NE(streamOpen(RUQ_COMPRESSION_DETECT, readSource, &source), nullptr);
  size_t held = appBlocks.size();
  ASSERT_GT(held, 0u);
  core.appRunning = 0;
  devicesStop(SW_COMPRESSION);
  EXPECT_EQ(appBlocks.size(), held);
  // Nothing else will free these blocks now, so the test does it and empties the set; otherwise
  // TearDown would report them as leaked.
  for (void* block : appBlocks) free(block);
  appBlocks.clear();
}

// A callback that closes its own stream on its first call inside a read, as
// an application may when it gives up on its input.
struct ClosingSource {
  Source source;
  ruqCompressionStream* stream = nullptr;  // set once opened: the next call closes it
  // Stays -1 until the close has been made, so it also makes sure that the callback closes the
  // stream only once.
  int32_t closeResult = -1;
  int callsAfterClose = 0;
};

// While stream is null, during opening, it behaves like readSource. The first call after that
// closes the stream and still delivers its bytes, which the reader then has to throw away.
int32_t readThenClose(ruqCompressionReadRequest* request, void* context) {
  auto* closing = static_cast<ClosingSource*>(context);
  // Comes before the close, so the closing call itself is not counted, only calls that follow it.
  if (closing->closeResult != -1) closing->callsAfterClose++;
  if (closing->stream && closing->closeResult == -1) closing->closeResult = streamClose(closing->stream);
  return readSource(request, &closing->source);
}

TEST_F(Compression, AStreamClosedByItsOwnCallbackEndsTheReadAndIsReleasedAfterIt) {
  for (const char* name : {"original.bin", "level9.zz", "named.gz", "patched.lzma"}) {
    SCOPED_TRACE(name);
    Bytes input = readData(name);
    ClosingSource closing{Source{&input}};
    ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, readThenClose, &closing);
    ASSERT_NE(stream, nullptr);
    // Set only after opening, because opening already calls back to recognise the format and must
    // not be the call that closes.
    closing.stream = stream;
    Bytes output(1 << 20);
    int32_t count = int32_t(output.size());
    // The handle was good when the read began, so this is a failure. The same read repeated below
    // starts with a dead handle and is misuse.
    EXPECT_EQ(streamRead(closing.stream, output.data(), &count), 1);
    EXPECT_EQ(count, 0);
    expectError(ERR_PARAM, SEV_FAILURE);
    // The close reports success at once, although the record can be released only when the read
    // that is using it has returned.
    EXPECT_EQ(closing.closeResult, 0);
    EXPECT_EQ(closing.callsAfterClose, 0) << "no input is asked for after the close";
    // The handle is gone, and its record is free again.
    count = 10;
    EXPECT_EQ(streamRead(closing.stream, output.data(), &count), 1);
    expectError(ERR_PARAM, SEV_MISUSE);
    EXPECT_EQ(streamClose(closing.stream), 1);
    // Opening all four streams proves that the closed one gave up its place; one record still held
    // would make the fourth opening fail. The vector is not resized afterwards, so the addresses
    // given to the streams stay valid.
    std::vector<Source> sources(4, Source{&input});
    std::vector<ruqCompressionStream*> streams;
    for (Source& source : sources) {
      streams.push_back(streamOpen(RUQ_COMPRESSION_DETECT, readSource, &source));
      EXPECT_NE(streams.back(), nullptr);
    }
    for (ruqCompressionStream* stream : streams) streamClose(stream);
  }
}

// Decoded bytes up to the point where `input` stops, read a byte at a time so
// that nothing decoded is held back by a larger request.
size_t decodableBytes(const Bytes& input) {
  Outcome outcome = readAll(input, RUQ_COMPRESSION_DETECT, {1});
  EXPECT_EQ(outcome.error, RUQ_COMPRESSION_ERR_END);
  return outcome.output.size();
}

TEST_F(Compression, ACutStreamDecompressedIntoTheCallersBufferFailsWithWhatWasDecoded) {
  Bytes original = readData("original.bin");
  for (const char* name : {"level9.zz", "named.gz", "patched.lzma", "sdk.lzma"}) {
    if (!dataExists(name)) continue;
    SCOPED_TRACE(name);
    Bytes full = readData(name);
    Bytes buffer(original.size() + 100);
    // Whole: the Part's result, every byte and success.
    void* output = buffer.data();
    int32_t length = int32_t(buffer.size());
    ASSERT_EQ(decompressBuffer(full.data(), int32_t(full.size()), &output, &length, 0), 0);
    EXPECT_EQ(output, buffer.data());
    ASSERT_EQ(size_t(length), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), buffer.begin()));

    // One cut deep in the data and one 20 bytes before the end, which is well before gzip's
    // eight-byte trailer, so compressed data is missing in both.
    for (size_t cut : {full.size() / 3, full.size() - 20}) {
      SCOPED_TRACE(cut);
      Bytes input(full.begin(), full.begin() + long(cut));
      size_t expected = decodableBytes(input);
      ASSERT_GT(expected, 0u);
      // The buffer still holds the complete output of an earlier call, which would make the
      // comparison below succeed even if nothing were written.
      std::fill(buffer.begin(), buffer.end(), 0);
      output = buffer.data();
      length = int32_t(buffer.size());
      EXPECT_EQ(decompressBuffer(input.data(), int32_t(input.size()), &output, &length, 0), 1);
      expectError(RUQ_COMPRESSION_ERR_FORMAT, SEV_FAILURE);
      // Although the call failed, the pointer and the number of decoded bytes are kept, so the
      // caller can use what came before the cut.
      EXPECT_EQ(output, buffer.data());
      EXPECT_EQ(size_t(length), expected);
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + length, original.begin()));
      // Without a buffer of the caller's the cut is a failure too.
      OneCall call = decompressAll(input, RUQ_COMPRESSION_DETECT);
      EXPECT_EQ(call.result, 1);
      EXPECT_EQ(call.error, RUQ_COMPRESSION_ERR_FORMAT);
    }
  }
  // Stored data has no end of its own: its end is the input's.
  Bytes stored(original.begin(), original.begin() + 5000);
  Bytes buffer(8000);
  void* output = buffer.data();
  int32_t length = int32_t(buffer.size());
  EXPECT_EQ(decompressBuffer(stored.data(), int32_t(stored.size()), &output, &length, 0), 0);
  EXPECT_EQ(length, 5000);
}

// Streams that check their own end (module files): every fault the data can
// carry is found by the time the stream has been read to its end, also where
// the bytes handed out before looked whole.
Bytes deflateStored(const Bytes& input, int windowBits) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 0, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest possible size, so a single Z_FINISH call can complete the
  // stream.
  Bytes out(deflateBound(&z, uLong(input.size())) + 64);
  z.next_in = const_cast<uint8_t*>(input.data());
  z.avail_in = uInt(input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Works on a copy and flips a single bit. at() throws for a position outside the data, so a wrong
// offset cannot pass unnoticed.
Bytes flipped(Bytes data, size_t position) {
  data.at(position) ^= 0x10;
  return data;
}

TEST_F(Compression, CheckedStreamsAreReadToTheirEndAndRefuseWhatDoesNotCheck) {
  Bytes original = readData("original.bin");
  Bytes zlibStored = deflateStored(original, 15);
  Bytes gzipStored = deflateStored(original, 31);
  Bytes gzip = readData("named.gz");
  Bytes lzma = readData("patched.lzma");
  // Only half is read before streamFinish, which therefore has to decode the other half itself to
  // reach the checksum.
  Bytes middle(original.size() / 2);  // what the reader takes before it finishes
  // The damage is placed from the end. A zlib stream closes with a four-byte Adler-32, so size
  // minus 2 hits it. A gzip stream closes with four bytes of CRC-32 and four of length, so size
  // minus 7 hits the first and size minus 3 the second.
  struct Case {
    const char* what;
    Bytes input;
    int32_t finish;       // streamFinish's result
    bool uncheckedWhole;  // an application's stream hands out the whole length without a failure
  } cases[] = {
      {"stored", original, 0, true},
      {"zlib", readData("level9.zz"), 0, true},
      {"gzip", gzip, 0, true},
      {"gzip with every header field", readData("flags.gz"), 0, true},
      {"lzma with an end mark", lzma, 0, true},
      {"zlib stored blocks, a data byte damaged", flipped(zlibStored, zlibStored.size() / 2),
       RUQ_COMPRESSION_ERR_FORMAT, false},
      {"zlib, the Adler-32 damaged", flipped(zlibStored, zlibStored.size() - 2),
       RUQ_COMPRESSION_ERR_FORMAT, false},
      {"gzip stored blocks, a data byte damaged", flipped(gzipStored, gzipStored.size() / 2),
       RUQ_COMPRESSION_ERR_FORMAT, true},
      {"gzip, the CRC-32 damaged", flipped(gzip, gzip.size() - 7), RUQ_COMPRESSION_ERR_FORMAT, true},
      {"gzip, the length damaged", flipped(gzip, gzip.size() - 3), RUQ_COMPRESSION_ERR_FORMAT, true},
      {"gzip without its trailer", Bytes(gzip.begin(), gzip.end() - 8), RUQ_COMPRESSION_ERR_END, true},
      {"zlib cut short", Bytes(zlibStored.begin(), zlibStored.end() - 100), RUQ_COMPRESSION_ERR_END,
       false},
      {"lzma, the size one short of the data", [&] {
         Bytes b = lzma;
         // Lowers the stated size by one through its lowest byte. This needs that byte to be
         // nonzero, since 0 would wrap to 255 and state a larger size.
         b[5] = uint8_t(b[5] - 1);
         return b;
       }(), RUQ_COMPRESSION_ERR_FORMAT, true},
      {"lzma, its last bytes missing", Bytes(lzma.begin(), lzma.end() - 3), RUQ_COMPRESSION_ERR_END,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The application's stream keeps its own behaviour.
    Outcome unchecked = readAll(c.input, RUQ_COMPRESSION_DETECT, {4096});
    if (c.uncheckedWhole) {
      // The one byte of tolerance is for the LZMA case whose header states one byte less than the
      // data holds.
      EXPECT_GE(unchecked.output.size(), original.size() - 1);
      EXPECT_TRUE(unchecked.error == 0 || unchecked.error == RUQ_COMPRESSION_ERR_END);
    }

    Source source{&c.input};
    ruqCompressionStream* stream = streamOpenChecked(RUQ_COMPRESSION_DETECT, readSource, &source);
    ASSERT_NE(stream, nullptr);
    int32_t count = int32_t(middle.size());
    // Succeeds even for damaged input: a fault that only the end can show is not known yet when
    // the first half is delivered.
    ASSERT_EQ(streamRead(stream, middle.data(), &count), 0);
    ASSERT_EQ(size_t(count), middle.size());
    EXPECT_EQ(streamFinish(stream), c.finish);
    if (c.finish != 0) {
      expectError(c.finish, SEV_FAILURE);
      EXPECT_EQ(streamFinish(stream), c.finish) << "the code is kept";
    } else if (c.input != original) {
      EXPECT_EQ(source.position, c.input.size()) << "read to the end";
    }
    streamClose(stream);
  }
}

// The LZMA SDK writes no end mark: its data ends at the stated size, and is
// checked there all the same.
TEST_F(Compression, CheckedLzmaWithoutAnEndMarkEndsAtItsSize) {
  if (!dataExists("sdk.lzma")) GTEST_SKIP() << "the LZMA SDK's encoder was not found";
  Bytes input = readData("sdk.lzma");
  Bytes original = readData("original.bin");
  // The second input lacks its last two bytes, so it can still produce much of the output before
  // the fault is found.
  for (const Bytes& data : {input, Bytes(input.begin(), input.end() - 2)}) {
    Source source{&data};
    ruqCompressionStream* stream = streamOpenChecked(RUQ_COMPRESSION_DETECT, readSource, &source);
    ASSERT_NE(stream, nullptr);
    Bytes output(original.size());
    int32_t count = int32_t(output.size());
    int32_t result = streamRead(stream, output.data(), &count);
    bool whole = data.size() == input.size();
    if (whole) {
      ASSERT_EQ(result, 0);
      EXPECT_TRUE(output == original);
      EXPECT_EQ(streamFinish(stream), 0);
    } else {
      // The fault may show up in the read or only in finishing, depending on how much the decoder
      // had taken in. If the read succeeded, finishing must fail; if not, the code of the read
      // must be set.
      EXPECT_NE(result == 0 ? streamFinish(stream) : ruqCompressionGetError(), 0);
    }
    streamClose(stream);
  }
}

TEST_F(Compression, StoppingTheDeviceClosesEveryStream) {
  Bytes input = readData("patched.lzma");
  Source sources[4] = {{&input}, {&input}, {&input}, {&input}};
  ruqCompressionStream* streams[4];
  for (int i = 0; i < 4; i++) {
    streams[i] = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &sources[i]);
    ASSERT_NE(streams[i], nullptr);
  }
  devicesStop(SW_COMPRESSION);
  ASSERT_EQ(devicesStart(SW_COMPRESSION), 0);
  uint8_t buffer[4];
  int32_t count = 4;
  // The handle dates from before the restart. Starting the device again must not bring it back to
  // life, so it is misuse like any closed handle.
  EXPECT_EQ(streamRead(streams[0], buffer, &count), 1);
  expectError(ERR_PARAM, SEV_MISUSE);
  // Four openings succeed only if stopping freed all four records. These streams are left open for
  // TearDown to close; each one's source ends with its loop pass, so they must not be read later.
  for (int i = 0; i < 4; i++) {
    Source fresh{&input};
    ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, readSource, &fresh);
    ASSERT_NE(stream, nullptr) << i;
    count = 4;
    EXPECT_EQ(streamRead(stream, buffer, &count), 0);
  }
}

}  // namespace
