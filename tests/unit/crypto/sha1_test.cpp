/*
 * Checks SHA-1 hashing through the public calls, then the routines beneath them, and last the
 * random word call. Published messages are hashed in one call and again in pieces, and both
 * results are compared as hexadecimal text. The tests on the fixture start and stop the device
 * around each test, so contexts left open by one do not reach the next. They share its table of
 * four contexts, and several depend on the order in which entries are handed out. Reading an error
 * code clears it, so each expected error is checked before the next call that could report
 * another.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <ruq/crypto.h>
#include <ruq/errors.h>

#include "core/device.h"
#include "core/error.h"
#include "crypto/sha1.h"
#include "platform/platform.h"
#include "crypto_fixture.h"
#include "diag/message.h"
#include "vectors.h"

namespace {

// The digest is compared as text, so its letters must have the case that toHex produces.
struct HashCase {
  Bytes message;
  std::string digest;  // hexadecimal
};

// Problems are recorded without stopping, because gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller has to check for an empty list, or its loop would pass
// without hashing anything.
std::vector<HashCase> nistCases() {
  std::vector<HashCase> cases;
  std::string folder = vectorsFolder();
  if (folder.empty()) {
    ADD_FAILURE() << "the NIST vectors of python3-cryptography-vectors are not installed (scripts/setup installs them)";
    return cases;
  }
  for (const char* name : {"SHA1ShortMsg.rsp", "SHA1LongMsg.rsp"}) {
    std::string path = folder + "/hashes/SHA1/" + name;
    auto records = readVectorFile(path, "MD");
    // Guards against a file that opens but parses into few or no records, which would otherwise
    // shrink the test unnoticed.
    EXPECT_GE(records.size(), 64u) << path;
    for (auto& record : records) {
      Bytes message = fromHex(record["Msg"]);
      // Len counts bits, so a Len of 24 keeps 3 bytes.
      message.resize(std::stoul(record["Len"]) / 8);  // Len 0 still carries one byte
      cases.push_back({message, record["MD"]});
    }
  }
  return cases;
}

std::string oneShot(const Bytes& message) {
  Bytes digest(RUQ_SHA1_DIGEST_SIZE);
  EXPECT_EQ(ruqCryptoSha1(message.data(), uint32_t(message.size()), digest.data()), 0);
  return toHex(digest);
}

// Init, Updates of the sizes in `pieces` taken in turn, Final.
std::string inPieces(const Bytes& message, const std::vector<uint32_t>& pieces) {
  // `pieces` must not be empty, and needs a nonzero size for the loop to end. An empty message
  // makes no Update call, so Final directly follows Init.
  ruqSha1Context* context = ruqCryptoSha1Init();
  EXPECT_NE(context, nullptr);
  size_t position = 0;
  for (size_t turn = 0; position < message.size(); turn++) {
    uint32_t size = pieces[turn % pieces.size()];
    // The last piece is cut to what is left. With sizes 1, 63, 64, 2, 127 a 200-byte message has
    // 70 bytes left at the fifth turn, so 70 are passed instead of 127.
    if (size > message.size() - position) size = uint32_t(message.size() - position);
    EXPECT_EQ(ruqCryptoSha1Update(context, message.data() + position, size), 0);
    position += size;
  }
  Bytes digest(RUQ_SHA1_DIGEST_SIZE);
  EXPECT_EQ(ruqCryptoSha1Final(context, digest.data()), 0);
  return toHex(digest);
}

using Sha1 = CryptoDevice;

TEST_F(Sha1, NistMessagesHashToTheirDigestsInOneCallAndInPiecesOfEverySize) {
  // A block is 64 bytes, so the sizes fall just below, on and just above its edge. The mixed list
  // first completes a block from 1 + 63 bytes, then passes a whole one from a block boundary.
  const std::vector<std::vector<uint32_t>> pieceSizes = {
      {1}, {3}, {63}, {64}, {65}, {128}, {1000}, {1, 63, 64, 2, 127, 200, 5}};
  auto cases = nistCases();
  ASSERT_FALSE(cases.empty());
  for (const HashCase& hashCase : cases) {
    SCOPED_TRACE(testing::Message() << hashCase.message.size() << "-byte message");
    EXPECT_EQ(oneShot(hashCase.message), hashCase.digest);
    for (const auto& pieces : pieceSizes) EXPECT_EQ(inPieces(hashCase.message, pieces), hashCase.digest);
  }
  expectError(ERR_NONE, 0);
}

TEST_F(Sha1, TheEmptyMessageComesFromNullDataOrALengthOfZero) {
  const std::string empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  Bytes digest(RUQ_SHA1_DIGEST_SIZE);
  uint8_t byte = 'x';
  EXPECT_EQ(ruqCryptoSha1(nullptr, 100, digest.data()), 0);
  EXPECT_EQ(toHex(digest), empty);
  // Zeroed so that the digest left by the call above cannot satisfy the next check.
  digest.assign(RUQ_SHA1_DIGEST_SIZE, 0);
  EXPECT_EQ(ruqCryptoSha1(&byte, 0, digest.data()), 0);
  EXPECT_EQ(toHex(digest), empty);
  ruqSha1Context* context = ruqCryptoSha1Init();
  EXPECT_EQ(ruqCryptoSha1Update(context, nullptr, 5), 0);
  EXPECT_EQ(ruqCryptoSha1Final(context, digest.data()), 0);
  EXPECT_EQ(toHex(digest), empty);
  expectError(ERR_NONE, 0);
}

// The bit count is kept in two words, low first: a sum past 2^32 bits
// carries into the high word, and the padding writes both.
TEST_F(Sha1, TheBitCountCarriesIntoItsHighWord) {
  ruqSha1Context context;
  sha1Start(context);
  // This is 2^32 - 8, one byte short of wrapping. Setting it directly avoids hashing 512 MiB to
  // get there; the next byte adds 8 bits, leaving 0 in the low word and 1 in the high word.
  context.bitCount[0] = 0xFFFFFFF8;
  uint8_t byte = 0;
  sha1Add(context, &byte, 1);
  EXPECT_EQ(context.bitCount[0], 0u);
  EXPECT_EQ(context.bitCount[1], 1u);
  sha1Add(context, &byte, 1);
  EXPECT_EQ(context.bitCount[0], 8u);
  EXPECT_EQ(context.bitCount[1], 1u);
  uint8_t digest[RUQ_SHA1_DIGEST_SIZE];
  sha1Finish(context, digest);
  // The last block ends with the count, most significant byte first.
  const uint8_t count[8] = {0, 0, 0, 1, 0, 0, 0, 8};
  // sha1Finish leaves the last block in the buffer, so its final 8 bytes can be read here: high
  // word 1, low word 8, for 2^32 + 8 bits.
  EXPECT_EQ(memcmp(context.buffer + 56, count, 8), 0);
}

TEST_F(Sha1, AFifthContextIsRefusedUntilOneIsFinished) {
  ruqSha1Context* contexts[4];
  for (auto& context : contexts) {
    context = ruqCryptoSha1Init();
    ASSERT_NE(context, nullptr);
  }
  EXPECT_EQ(ruqCryptoSha1Init(), nullptr);
  expectError(ERR_TOO_MANY, SEV_MISUSE);

  // The one-shot form needs a context too; it reports the state, not misuse.
  Bytes digest(RUQ_SHA1_DIGEST_SIZE);
  EXPECT_EQ(ruqCryptoSha1("abc", 3, digest.data()), 1);
  expectError(ERR_DATA, SEV_FAILURE);

  // With the other three still open, this is the one free entry, so Init must return it wherever
  // its search begins. The array then holds four open handles again for the loop below.
  EXPECT_EQ(ruqCryptoSha1Final(contexts[2], nullptr), 0);
  EXPECT_EQ(ruqCryptoSha1Init(), contexts[2]);
  for (auto& context : contexts) EXPECT_EQ(ruqCryptoSha1Final(context, nullptr), 0);
  expectError(ERR_NONE, 0);
}

TEST_F(Sha1, SuccessiveContextsRotateThroughTheTable) {
  ruqSha1Context* first = ruqCryptoSha1Init();
  ASSERT_EQ(ruqCryptoSha1Final(first, nullptr), 0);
  std::vector<ruqSha1Context*> seen = {first};
  // The fifth context handed out here is the first entry again, which is why the next Init below
  // is expected to give seen[1].
  for (int i = 0; i < 4; i++) {
    ruqSha1Context* context = ruqCryptoSha1Init();
    seen.push_back(context);
    ASSERT_EQ(ruqCryptoSha1Final(context, nullptr), 0);
  }
  // Four different contexts, then the first again.
  for (int i = 0; i < 4; i++) {
    for (int j = i + 1; j < 4; j++) EXPECT_NE(seen[i], seen[j]);
  }
  EXPECT_EQ(seen[4], seen[0]);

  // A context finished early is skipped over until the search comes round.
  ruqSha1Context* a = ruqCryptoSha1Init();  // seen[1]'s place
  ruqSha1Context* b = ruqCryptoSha1Init();
  EXPECT_EQ(a, seen[1]);
  EXPECT_EQ(b, seen[2]);
  ASSERT_EQ(ruqCryptoSha1Final(a, nullptr), 0);
  // seen[1] is free again by now, yet the search goes on from the entry after the last one given.
  EXPECT_EQ(ruqCryptoSha1Init(), seen[3]);
}

TEST_F(Sha1, HandlesAreCheckedWhereTheyAreUsed) {
  ruqSha1Context* context = ruqCryptoSha1Init();
  Bytes digest(RUQ_SHA1_DIGEST_SIZE);
  ASSERT_EQ(ruqCryptoSha1Final(context, digest.data()), 0);
  expectError(ERR_NONE, 0);

  ruqSha1Context outside;
  // Points within the table but not at the start of an entry, so a check of the address range
  // alone would accept it.
  auto* inside = reinterpret_cast<ruqSha1Context*>(reinterpret_cast<uint8_t*>(context) + 4);
  // In order: a context already finished, one that is not in the table, a misaligned one, and
  // null. `outside` can stay uninitialized because only its address matters.
  for (ruqSha1Context* bad : {context, &outside, inside, static_cast<ruqSha1Context*>(nullptr)}) {
    EXPECT_EQ(ruqCryptoSha1Final(bad, digest.data()), 1);
    expectError(ERR_PARAM, SEV_MISUSE);
    EXPECT_EQ(ruqCryptoSha1Update(bad, "abc", 3), 1);
    expectError(ERR_PARAM, SEV_MISUSE);
    // Nothing to add: the handle is not even looked at.
    EXPECT_EQ(ruqCryptoSha1Update(bad, "abc", 0), 0);
    EXPECT_EQ(ruqCryptoSha1Update(bad, nullptr, 3), 0);
    expectError(ERR_NONE, 0);
  }

  EXPECT_EQ(ruqCryptoSha1("abc", 3, nullptr), 1);
  // A missing digest in the one-shot form is a failure, whereas a bad handle above counts as
  // misuse.
  expectError(ERR_PARAM, SEV_FAILURE);
}

TEST_F(Sha1, FinishingWithoutADigestWritesNothingAndClearsTheContext) {
  ruqSha1Context* context = ruqCryptoSha1Init();
  ASSERT_EQ(ruqCryptoSha1Update(context, "abc", 3), 0);
  ASSERT_EQ(ruqCryptoSha1Final(context, nullptr), 0);
  ruqSha1Context cleared;
  // Clears the whole structure, including any padding, since memcmp compares those bytes too.
  memset(&cleared, 0, sizeof cleared);
  EXPECT_EQ(memcmp(context, &cleared, sizeof cleared), 0);

  // A digest that was given is written, and the context cleared all the same.
  context = ruqCryptoSha1Init();
  ASSERT_EQ(ruqCryptoSha1Update(context, "abc", 3), 0);
  Bytes digest(RUQ_SHA1_DIGEST_SIZE);
  ASSERT_EQ(ruqCryptoSha1Final(context, digest.data()), 0);
  EXPECT_EQ(toHex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(memcmp(context, &cleared, sizeof cleared), 0);
}

TEST_F(Sha1, StoppingTheDeviceClosesEveryContextAndStartingTwiceKeepsThem) {
  ruqSha1Context* kept = ruqCryptoSha1Init();
  ASSERT_EQ(ruqCryptoSha1Update(kept, "ab", 2), 0);
  ASSERT_EQ(devicesStart(SW_CRYPTO), 0);  // already started: nothing changes
  ASSERT_EQ(ruqCryptoSha1Update(kept, "c", 1), 0);
  Bytes digest(RUQ_SHA1_DIGEST_SIZE);
  ASSERT_EQ(ruqCryptoSha1Final(kept, digest.data()), 0);
  EXPECT_EQ(toHex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");

  // Takes the entry after `kept`, because finishing a context does not move the search back.
  ruqSha1Context* open = ruqCryptoSha1Init();
  ASSERT_NE(open, nullptr);
  devicesStop(SW_CRYPTO);
  ASSERT_EQ(devicesStart(SW_CRYPTO), 0);
  EXPECT_EQ(ruqCryptoSha1Final(open, nullptr), 1);
  expectError(ERR_PARAM, SEV_MISUSE);
  // The counter starts again at 0: the first context of the table.
  // The counter starts again at 0: the first context of the table, where
  // the first context after the earlier start was.
  EXPECT_EQ(ruqCryptoSha1Init(), kept);
  // Three more succeed only if stopping released the entry of `open`: with the one just taken they
  // fill all four.
  for (int i = 0; i < 3; i++) EXPECT_NE(ruqCryptoSha1Init(), nullptr);
  EXPECT_EQ(ruqCryptoSha1Init(), nullptr);
}

// Every form of the compression function gives the portable one's words, on
// runs of blocks from any alignment.
TEST(Sha1Blocks, EveryFormMatchesThePortableOne) {
  // The fixed seed gives the same data on every run, so a mismatch can be reproduced.
  std::mt19937 random(12345);
  // Room for the largest case, 40 blocks starting at offset 3.
  std::vector<uint8_t> data(64 * 40 + 3);
  for (auto& byte : data) byte = uint8_t(random());
  for (size_t offset : {0, 1, 2, 3}) {
    for (size_t count : {1, 2, 7, 40}) {
      uint32_t expected[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
      uint32_t chosen[5], unrolled[5];
      // Each form updates its five words in place, so the copies must be made before the portable
      // call overwrites the starting values.
      memcpy(chosen, expected, sizeof chosen);
      memcpy(unrolled, expected, sizeof unrolled);
      sha1BlocksPortable(expected, data.data() + offset, count);
      sha1Blocks(chosen, data.data() + offset, count);
      sha1BlocksUnrolled(unrolled, data.data() + offset, count);
      EXPECT_EQ(memcmp(chosen, expected, sizeof chosen), 0) << count << " blocks at offset " << offset;
      EXPECT_EQ(memcmp(unrolled, expected, sizeof unrolled), 0) << count << " blocks at offset " << offset;
    }
  }
}

int messagesShown;
int recordMessage(const char*, int) {
  messagesShown++;
  return ANSWER_CONTINUE;
}

TEST_F(Sha1, RandomWordsComeFromTheSystemSource) {
  // An array rather than a pointer to a literal, because mkstemp writes the chosen name over the
  // X's.
  char path[] = "/tmp/zv-random-XXXXXX";
  int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  const uint8_t bytes[6] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB};
  ASSERT_EQ(write(descriptor, bytes, sizeof bytes), ssize_t(sizeof bytes));
  close(descriptor);
  errorSetPresenter(recordMessage);
  messagesShown = 0;
  platformSetRandomSource(path);
  // The first four bytes form the word, lowest byte first. The next call goes on from the fifth
  // byte instead of rereading the file, so it finds only 0xAA and 0xBB.
  EXPECT_EQ(ruqCryptoRandom(), 0x04030201u);
  EXPECT_EQ(ruqCryptoRandom(), 0u);  // two bytes left: too few, and no message
  EXPECT_EQ(messagesShown, 0);
  // The source and the presenter outlive this test unless put back, and the calls below need a
  // source that does not run out.
  platformSetRandomSource("/dev/urandom");
  errorSetPresenter(nullptr);
  unlink(path);
  uint32_t words[4];
  for (auto& word : words) word = ruqCryptoRandom();
  // Equality of some words is tolerated; all four matching by chance has odds of about 1 in 2^96.
  EXPECT_FALSE(words[0] == words[1] && words[1] == words[2] && words[2] == words[3]);
  expectError(ERR_NONE, 0);
}

}  // namespace
