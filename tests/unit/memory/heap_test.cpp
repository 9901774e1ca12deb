#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "memory/heap.h"

namespace {

// Overhead of a request beyond its bytes, and what a fresh region of n bytes
// offers: everything but the smallest chunk the top must keep.
constexpr uint32_t kOverhead = 4;
uint32_t freshLargest(uint32_t size) { return size - HEAP_MIN_CHUNK - kOverhead; }

struct Region {
  explicit Region(uint32_t size) : storage(size / 8 + 1), size(size) {
    heapInit(&state, storage.data(), size);
  }
  ~Region() { heapForget(&state); }
  std::vector<uint64_t> storage;
  uint32_t size;
  HeapState state;
};

TEST(HeapSizes, RequestsBecomeChunksOfTheRightSize) {
  struct Case {
    size_t request;
    uint32_t chunk;
  } cases[] = {
      {0, HEAP_MIN_CHUNK}, {1, HEAP_MIN_CHUNK}, {HEAP_MIN_CHUNK - 4, HEAP_MIN_CHUNK},
      {HEAP_MIN_CHUNK - 3, HEAP_MIN_CHUNK + 8}, {60, 64}, {64, 72}, {68, 72}, {69, 80},
      {1000, 1008}, {1004, 1008},
  };
  for (const Case& c : cases) EXPECT_EQ(heapRequestToChunk(c.request), c.chunk) << c.request;
}

TEST(HeapSizes, BinIndexFollowsTheSizeRule) {
  struct Case {
    uint32_t size;
    uint32_t bin;
  } cases[] = {
      {16, 2},   {24, 3},   {248, 31},   {256, 32},   {319, 32},       {320, 33},       {511, 35},
      {512, 36}, {767, 37}, {1024, 40},  {1279, 40},  {1280, 41},      {65536, 64},     {65535, 63},
      {(1u << 24) - 8, 95}, {1u << 24, 95}, {0xFFFFFFF8u, 95}, {(1u << 23) + (1u << 22), 94},
  };
  for (const Case& c : cases) EXPECT_EQ(heapBinIndex(c.size), c.bin) << c.size;
}

TEST(HeapInit, ClaimsTheWholeRegionAsTheTop) {
  for (uint32_t size : {4096u, 10240u, 65536u, 65540u}) {
    Region region(size);
    uint32_t rounded = size & ~7u;
    HeapStats stats = heapStats(&region.state);
    EXPECT_EQ(stats.claimedBytes, rounded);
    EXPECT_EQ(stats.topSize, rounded);
    EXPECT_EQ(stats.usedBytes, 0u);
    EXPECT_EQ(stats.freeChunks, 1u);
    EXPECT_EQ(stats.largestFreeBlock, freshLargest(rounded));
    EXPECT_EQ(stats.largestTopRequest, int32_t(freshLargest(rounded)));
  }
}

TEST(HeapMalloc, EdgeRequests) {
  Region region(65536);
  void* empty = heapMalloc(&region.state, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(heapChunkSize(empty), HEAP_MIN_CHUNK);
  EXPECT_EQ(heapMalloc(&region.state, HEAP_MAX_REQUEST), nullptr);
  EXPECT_EQ(heapMalloc(&region.state, SIZE_MAX), nullptr);
  EXPECT_EQ(heapRealloc(&region.state, empty, HEAP_MAX_REQUEST), nullptr);
  // The whole region in one request, and not one byte more.
  heapFree(&region.state, empty);
  heapConsolidate(&region.state);
  EXPECT_EQ(heapMalloc(&region.state, freshLargest(65536) + 1), nullptr);
  void* all = heapMalloc(&region.state, freshLargest(65536));
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(heapMalloc(&region.state, 0), nullptr);
  EXPECT_EQ(heapLargestFreeBlock(&region.state), 0u);
}

TEST(HeapFree, BlockNextToTheTopMergesIntoIt) {
  Region region(65536);
  void* block = heapMalloc(&region.state, 500);
  EXPECT_EQ(heapStats(&region.state).topSize, 65536 - heapRequestToChunk(500));
  heapFree(&region.state, block);
  HeapStats stats = heapStats(&region.state);
  EXPECT_EQ(stats.topSize, 65536u);
  EXPECT_EQ(stats.freeChunks, 1u);
}

// Fast chunks keep their neighbours' in-use bits: freeing a run of them
// shows no larger block until a consolidation merges them.
TEST(HeapFree, FastChunksStayHiddenUntilConsolidation) {
  Region region(65536);
  std::vector<void*> small;
  for (int i = 0; i < 20; i++) small.push_back(heapMalloc(&region.state, 56));
  void* guard = heapMalloc(&region.state, 8);
  // Leave only a small top behind.
  uint32_t topRequest = heapLargestFreeBlock(&region.state);
  void* rest = heapMalloc(&region.state, topRequest - 200);
  ASSERT_NE(rest, nullptr);
  uint32_t before = heapLargestFreeBlock(&region.state);
  ASSERT_LT(before, 300u);

  for (void* pointer : small) heapFree(&region.state, pointer);
  HeapStats stats = heapStats(&region.state);
  EXPECT_EQ(stats.fastChunks, 20u);
  EXPECT_EQ(stats.fastFreeBytes, 20 * heapRequestToChunk(56));
  EXPECT_EQ(heapLargestFreeBlock(&region.state), before);

  heapConsolidate(&region.state);
  stats = heapStats(&region.state);
  EXPECT_EQ(stats.fastChunks, 0u);
  EXPECT_EQ(heapLargestFreeBlock(&region.state), 20 * heapRequestToChunk(56) - kOverhead);
  // The merged run serves a request of its full size.
  void* merged = heapMalloc(&region.state, 20 * heapRequestToChunk(56) - kOverhead);
  EXPECT_EQ(merged, small[0]);
  heapFree(&region.state, guard);
}

// Large bins are sorted, so a large request takes the smallest chunk of its
// bin that fits rather than the first one freed.
TEST(HeapMalloc, LargeRequestTakesTheBestFitOfItsBin) {
  Region region(65536);
  uint32_t sizes[] = {1104, 1040, 1200, 1080};
  void* blocks[4];
  for (int i = 0; i < 4; i++) {
    blocks[i] = heapMalloc(&region.state, sizes[i] - kOverhead);
    ASSERT_EQ(heapChunkSize(blocks[i]), sizes[i]);
    ASSERT_NE(heapMalloc(&region.state, 8), nullptr);  // keeps them apart
  }
  for (uint32_t size : sizes) ASSERT_EQ(heapBinIndex(size), heapBinIndex(1024));
  for (void* block : blocks) heapFree(&region.state, block);
  // Sort the unsorted bin into the bins with a request none of them fits.
  ASSERT_NE(heapMalloc(&region.state, 4000), nullptr);
  EXPECT_EQ(heapMalloc(&region.state, 1060 - kOverhead), blocks[3]);
  EXPECT_EQ(heapMalloc(&region.state, 1040 - kOverhead), blocks[1]);
  EXPECT_EQ(heapMalloc(&region.state, 1090 - kOverhead), blocks[0]);
}

TEST(HeapRealloc, ResizesInPlaceWhereItCan) {
  Region region(65536);
  auto* block = static_cast<uint8_t*>(heapMalloc(&region.state, 400));
  for (int i = 0; i < 400; i++) block[i] = uint8_t(i);

  // Shrinking keeps the block; the rest goes back.
  EXPECT_EQ(heapRealloc(&region.state, block, 100), block);
  EXPECT_EQ(heapChunkSize(block), heapRequestToChunk(100));
  // Growing into the top keeps it too.
  EXPECT_EQ(heapRealloc(&region.state, block, 3000), block);
  EXPECT_EQ(heapChunkSize(block), heapRequestToChunk(3000));
  for (int i = 0; i < 100; i++) ASSERT_EQ(block[i], uint8_t(i));

  // A free chunk behind it is absorbed.
  auto* behind = static_cast<uint8_t*>(heapMalloc(&region.state, 2000));
  void* fence = heapMalloc(&region.state, 100);
  heapFree(&region.state, behind);
  EXPECT_EQ(heapRealloc(&region.state, block, 4000), block);
  for (int i = 0; i < 100; i++) ASSERT_EQ(block[i], uint8_t(i));

  // Otherwise the block moves, with its contents, and the old one is freed.
  auto* moved = static_cast<uint8_t*>(heapRealloc(&region.state, block, 9000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, block);
  for (int i = 0; i < 100; i++) ASSERT_EQ(moved[i], uint8_t(i));
  EXPECT_EQ(heapStats(&region.state).usedBytes, heapChunkSize(moved) + heapChunkSize(fence));

  // A resize that cannot be served leaves the block alone.
  EXPECT_EQ(heapRealloc(&region.state, moved, 70000), nullptr);
  for (int i = 0; i < 100; i++) ASSERT_EQ(moved[i], uint8_t(i));
  EXPECT_EQ(heapRealloc(&region.state, nullptr, 10) != nullptr, true);
}

// A growable heap appends extension blocks once its region is used up; the
// old top is fenced off and reused, and everything stays addressable.
TEST(HeapGrowable, ExtendsBeyondItsRegion) {
  Region region(1024);
  heapSetGrowable(&region.state);
  heapSetNonContiguous(&region.state);
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 40; i++) {
    auto* block = static_cast<uint8_t*>(heapMalloc(&region.state, 3000));
    ASSERT_NE(block, nullptr);
    memset(block, i, 3000);
    EXPECT_TRUE(heapOwns(&region.state, block));
    blocks.push_back(block);
  }
  auto* big = static_cast<uint8_t*>(heapMalloc(&region.state, 100000));
  ASSERT_NE(big, nullptr);
  memset(big, 0xEE, 100000);
  EXPECT_TRUE(heapOwns(&region.state, big + 99999));
  for (int i = 0; i < 40; i++) {
    for (int j = 0; j < 3000; j += 499) ASSERT_EQ(blocks[i][j], uint8_t(i));
  }
  int local = 0;
  EXPECT_FALSE(heapOwns(&region.state, &local));
  HeapStats stats = heapStats(&region.state);
  EXPECT_GT(stats.claimedBytes, 40u * 3000 + 100000);
  EXPECT_EQ(stats.usedBytes + stats.freeBytes, stats.claimedBytes);
  for (uint8_t* block : blocks) heapFree(&region.state, block);
  heapFree(&region.state, big);
  heapConsolidate(&region.state);
  // Only the fence posts of the closed tops stay counted as used.
  EXPECT_LT(heapStats(&region.state).usedBytes, 200u);
  heapReleaseExtensions(&region.state);
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_CHECKED 1
#endif
#endif

#if HEAP_CHECKED
// Under the address checker every byte the caller may not touch is marked:
// the tail behind a request, and a block once it is freed.
void writeByte(volatile uint8_t* address) { *address = 1; }

TEST(HeapCheckedDeathTest, BytesOutsideABlockAreMarked) {
  Region region(65536);
  auto* block = static_cast<uint8_t*>(heapMalloc(&region.state, 40));
  writeByte(block + 39);
  EXPECT_DEATH(writeByte(block + 40), "use-after-poison");
  ASSERT_NE(heapMalloc(&region.state, 8), nullptr);  // so that the block must move
  auto* moved = static_cast<uint8_t*>(heapRealloc(&region.state, block, 300));
  ASSERT_NE(moved, block);
  writeByte(moved + 299);
  EXPECT_DEATH(writeByte(moved + 300), "use-after-poison");
  EXPECT_DEATH(writeByte(block), "use-after-poison");
  heapFree(&region.state, moved);
  EXPECT_DEATH(writeByte(moved + 10), "use-after-poison");
}
#endif
