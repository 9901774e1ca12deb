// SHA-1 as FIPS 180-1 gives it: the message padded with 0x80, zero bytes up
// to 56 modulo 64 and the bit count as 8 bytes, most significant first.
#include "crypto/sha1.h"

#include <string.h>

namespace {

constexpr uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// The count must stay between 1 and 31, since 0 would shift by 32, which is undefined for a 32-bit
// value. The callers pass 1, 5 and 30.
inline uint32_t rotate(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

inline uint32_t bigEndianWord(const uint8_t* bytes) {
  // The widening comes before the shift: a bare byte promotes to a signed int, and 0x80 or more
  // shifted by 24 would reach its sign bit.
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

inline void putBigEndianWord(uint8_t* bytes, uint32_t word) {
  bytes[0] = uint8_t(word >> 24);
  bytes[1] = uint8_t(word >> 16);
  bytes[2] = uint8_t(word >> 8);
  bytes[3] = uint8_t(word);
}

// The fill level is derived from the bit count instead of being stored. The low word suffices
// because a block is 512 bits, which divides 2^32, so a wrap leaves the remainder intact. A count
// of 424 bits gives 53 bytes.
uint32_t bufferedBytes(const ruqSha1Context& context) { return (context.bitCount[0] >> 3) % SHA1_BLOCK_SIZE; }

}  // namespace

void sha1BlocksPortable(uint32_t* state, const uint8_t* blocks, size_t count) {
  for (; count > 0; count--, blocks += SHA1_BLOCK_SIZE) {
    // The schedule as a ring of 16 words: W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]).
    uint32_t w[16];
    for (int t = 0; t < 16; t++) w[t] = bigEndianWord(blocks + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; t++) {
      uint32_t word;
      if (t < 16) {
        word = w[t];
      } else {
        // Adding 13, 8 and 2 modulo 16 steps back by 3, 8 and 14. At t = 16 this reads w[13],
        // w[8], w[2] and w[0], then overwrites w[0], which no later round needs.
        word = rotate(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
        w[t & 15] = word;
      }
      uint32_t f;
      if (t < 20) {
        // Each bit of b selects c where it is 1 and d where it is 0.
        f = ((c ^ d) & b) ^ d;  // Ch(b, c, d)
        f += 0x5A827999;
      } else if (t < 40) {
        f = (b ^ c ^ d) + 0x6ED9EBA1;
      } else if (t < 60) {
        f = ((b & c) | ((b | c) & d)) + 0x8F1BBCDC;  // Maj(b, c, d)
      } else {
        f = (b ^ c ^ d) + 0xCA62C1D6;
      }
      uint32_t next = rotate(a, 5) + f + e + word;
      e = d;
      d = c;
      c = rotate(b, 30);
      b = a;
      a = next;
    }
    // The block's result is added to the chaining words, modulo 2^32, and becomes the input of the
    // next block.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

// The same rounds unrolled, with the register roles renamed from round to
// round instead of moved, and the schedule kept as a ring of 16 words at
// fixed places: the form the compiler turns into straight-line code.
#define ZV_SHA1_LOAD(t) w[t] = bigEndianWord(blocks + 4 * (t))
// Both an assignment and the value of the new word, so it must be evaluated once per round and in
// rising t, because later words read the slots it overwrites.
#define ZV_SHA1_SCHEDULE(t) \
  (w[(t) & 15] = rotate(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// The new a is built in e, and f must see b before its rotation, so the order of the two
// statements matters. The next round takes this e as its a.
#define ZV_SHA1_ROUND(a, b, c, d, e, f, k, word)  \
  do {                                            \
    e += rotate(a, 5) + (f) + (k) + (word);      \
    b = rotate(b, 30);                            \
  } while (0)
#define ZV_SHA1_CH(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define ZV_SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define ZV_SHA1_MAJ(b, c, d) (((b) & (c)) | (((b) | (c)) & (d)))
// Each round shifts the names by one place, so after five rounds every variable is back in its own
// role and the next group can start from a again.
#define ZV_SHA1_FIVE(t, f, k, word)                 \
  ZV_SHA1_ROUND(a, b, c, d, e, f(b, c, d), k, word(t));     \
  ZV_SHA1_ROUND(e, a, b, c, d, f(a, b, c), k, word(t + 1)); \
  ZV_SHA1_ROUND(d, e, a, b, c, f(e, a, b), k, word(t + 2)); \
  ZV_SHA1_ROUND(c, d, e, a, b, f(d, e, a), k, word(t + 3)); \
  ZV_SHA1_ROUND(b, c, d, e, a, f(c, d, e), k, word(t + 4))
#define ZV_SHA1_GIVEN(t) w[t]

void sha1BlocksUnrolled(uint32_t* state, const uint8_t* blocks, size_t count) {
  for (; count > 0; count--, blocks += SHA1_BLOCK_SIZE) {
    uint32_t w[16];
    for (int t = 0; t < 16; t++) ZV_SHA1_LOAD(t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    ZV_SHA1_FIVE(0, ZV_SHA1_CH, 0x5A827999, ZV_SHA1_GIVEN);
    ZV_SHA1_FIVE(5, ZV_SHA1_CH, 0x5A827999, ZV_SHA1_GIVEN);
    ZV_SHA1_FIVE(10, ZV_SHA1_CH, 0x5A827999, ZV_SHA1_GIVEN);
    // Rounds 15 to 19 are written out because the word source changes inside this group of five:
    // w[15] still comes from the message, and 16 onwards from the schedule.
    ZV_SHA1_ROUND(a, b, c, d, e, ZV_SHA1_CH(b, c, d), 0x5A827999, w[15]);
    ZV_SHA1_ROUND(e, a, b, c, d, ZV_SHA1_CH(a, b, c), 0x5A827999, ZV_SHA1_SCHEDULE(16));
    ZV_SHA1_ROUND(d, e, a, b, c, ZV_SHA1_CH(e, a, b), 0x5A827999, ZV_SHA1_SCHEDULE(17));
    ZV_SHA1_ROUND(c, d, e, a, b, ZV_SHA1_CH(d, e, a), 0x5A827999, ZV_SHA1_SCHEDULE(18));
    ZV_SHA1_ROUND(b, c, d, e, a, ZV_SHA1_CH(c, d, e), 0x5A827999, ZV_SHA1_SCHEDULE(19));
    ZV_SHA1_FIVE(20, ZV_SHA1_PARITY, 0x6ED9EBA1, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(25, ZV_SHA1_PARITY, 0x6ED9EBA1, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(30, ZV_SHA1_PARITY, 0x6ED9EBA1, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(35, ZV_SHA1_PARITY, 0x6ED9EBA1, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(40, ZV_SHA1_MAJ, 0x8F1BBCDC, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(45, ZV_SHA1_MAJ, 0x8F1BBCDC, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(50, ZV_SHA1_MAJ, 0x8F1BBCDC, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(55, ZV_SHA1_MAJ, 0x8F1BBCDC, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(60, ZV_SHA1_PARITY, 0xCA62C1D6, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(65, ZV_SHA1_PARITY, 0xCA62C1D6, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(70, ZV_SHA1_PARITY, 0xCA62C1D6, ZV_SHA1_SCHEDULE);
    ZV_SHA1_FIVE(75, ZV_SHA1_PARITY, 0xCA62C1D6, ZV_SHA1_SCHEDULE);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

// Under qemu-arm the unrolled form hashes about as fast as OpenSSL's ARM
// assembly (bench/crypto), so it serves on every machine.
void sha1Blocks(uint32_t* state, const uint8_t* blocks, size_t count) { sha1BlocksUnrolled(state, blocks, count); }

// The buffer needs no clearing, because a bit count of 0 marks all of it as unused.
void sha1Start(ruqSha1Context& context) {
  memcpy(context.state, kInitial, sizeof kInitial);
  context.bitCount[0] = 0;
  context.bitCount[1] = 0;
}

void sha1Add(ruqSha1Context& context, const uint8_t* data, uint32_t length) {
  // Must be read before the count is updated, since the fill level is computed from it.
  uint32_t buffered = bufferedBytes(context);
  uint32_t low = context.bitCount[0] + (length << 3);
  // The shift by 3 loses the top three bits of the length, which length >> 29 puts back. A sum
  // smaller than the old low word reveals a wrap: 0xFFFFFFF8 plus 16 bits gives 8, so 1 is
  // carried.
  context.bitCount[1] += (length >> 29) + (low < context.bitCount[0] ? 1 : 0);
  context.bitCount[0] = low;

  if (buffered != 0) {
    uint32_t room = SHA1_BLOCK_SIZE - buffered;
    // Input that exactly fills the block goes on to be hashed, so the buffer never keeps 64 bytes
    // between calls. With 60 buffered and 10 added, 4 complete the block and the other 6 start the
    // next.
    if (length < room) {
      memcpy(context.buffer + buffered, data, length);
      return;
    }
    memcpy(context.buffer + buffered, data, room);
    sha1Blocks(context.state, context.buffer, 1);
    data += room;
    length -= room;
  }
  uint32_t whole = length / SHA1_BLOCK_SIZE;
  if (whole != 0) sha1Blocks(context.state, data, whole);
  memcpy(context.buffer, data + whole * SHA1_BLOCK_SIZE, length % SHA1_BLOCK_SIZE);
}

void sha1Finish(ruqSha1Context& context, uint8_t* digest) {
  uint32_t buffered = bufferedBytes(context);
  context.buffer[buffered++] = 0x80;
  // The buffer held at most 63 bytes, so the 0x80 always fits, but the 8-byte count may not. With
  // 55 bytes buffered the marker brings it to 56 and one block is enough; with 56 it reaches 57,
  // so this block is zero-filled and hashed and the count goes into another.
  if (buffered > SHA1_BLOCK_SIZE - 8) {
    memset(context.buffer + buffered, 0, SHA1_BLOCK_SIZE - buffered);
    sha1Blocks(context.state, context.buffer, 1);
    buffered = 0;
  }
  memset(context.buffer + buffered, 0, SHA1_BLOCK_SIZE - 8 - buffered);
  // The context keeps the low word first while the message ends with the high word first, hence
  // the swapped indices. Padding never touches bitCount, so this is the length of the message
  // alone.
  putBigEndianWord(context.buffer + 56, context.bitCount[1]);
  putBigEndianWord(context.buffer + 60, context.bitCount[0]);
  sha1Blocks(context.state, context.buffer, 1);
  for (int i = 0; i < 5; i++) putBigEndianWord(digest + 4 * i, context.state[i]);
}
