// Long random sequences of malloc, free and realloc on a fixed region,
// checked after every step against a model of the live blocks and against a
// walk over the chunks themselves.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <random>
#include <vector>

#include "memory/heap.h"

namespace {

// Chunk headers lie in memory the native build marks inaccessible; the walk
// reads them without the address checker, as the allocator does.
#if defined(__clang__) || defined(__GNUC__)
#define UNCHECKED __attribute__((no_sanitize("address")))
#else
#define UNCHECKED
#endif

UNCHECKED uint32_t headAt(const uint8_t* chunk) {
  return *reinterpret_cast<const volatile uint32_t*>(chunk + 4);
}
UNCHECKED uint32_t prevSizeAt(const uint8_t* chunk) {
  return *reinterpret_cast<const volatile uint32_t*>(chunk);
}
UNCHECKED void copyUnchecked(uint8_t* out, const uint8_t* in, size_t size) {
  for (size_t i = 0; i < size; i++) out[i] = reinterpret_cast<const volatile uint8_t*>(in)[i];
}

// Plain checks for the loops that run on every chunk of every step: the
// assertion macros cost more than the heap itself.
#define REQUIRE(condition, what)                         \
  do {                                                   \
    if (!(condition)) FAIL() << what << ": " #condition; \
  } while (0)

constexpr size_t kCanary = 64;
constexpr uint8_t kCanaryByte = 0xA5;

// A region with canary bytes on both sides, and the heap over it.
struct Arena {
  explicit Arena(uint32_t size) : storage((size + 2 * kCanary) / 8 + 1), size(size) {
    memset(storage.data(), kCanaryByte, storage.size() * 8);
    heapInit(&state, region(), size);
  }
  ~Arena() { heapForget(&state); }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage.data()); }
  uint8_t* region() { return bytes() + kCanary; }
  bool canariesIntact() {
    for (size_t i = 0; i < kCanary; i++)
      if (bytes()[i] != kCanaryByte || region()[size + i] != kCanaryByte) return false;
    return true;
  }
  std::vector<uint64_t> storage;
  uint32_t size;
  HeapState state;
};

// Block contents are a window of one random pattern: each block starts at
// its own offset, so blocks that swap or shift their bytes are caught.
constexpr size_t kLargestRequest = 16385 + 65536;
const std::vector<uint8_t>& pattern() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out(65536 + kLargestRequest + 64);
    std::mt19937 random(99);
    for (uint8_t& byte : out) byte = uint8_t(random());
    return out;
  }();
  return bytes;
}

struct Block {
  size_t size;
  uint32_t offset;
};

void fill(uint8_t* pointer, const Block& block) { memcpy(pointer, pattern().data() + block.offset, block.size); }

bool holds(const uint8_t* pointer, const Block& block, size_t upTo) {
  return memcmp(pointer, pattern().data() + block.offset, upTo) == 0;
}

class HeapModel {
 public:
  HeapModel(Arena& arena, uint32_t seed, bool misuse = false) : arena_(arena), random_(seed), misuse_(misuse) {}

  size_t pickSize() {
    uint32_t kind = random_() % 100;
    if (kind < 55) return random_() % 65;
    if (kind < 80) return 65 + random_() % 960;
    if (kind < 95) return 1025 + random_() % 15360;
    return 16385 + random_() % 65536;
  }

  uint8_t* pickLive() {
    auto it = live_.begin();
    std::advance(it, random_() % live_.size());
    return it->first;
  }

  // A new block must lie in the region, be 8-byte aligned and overlap none
  // of the live blocks.
  void admit(uint8_t* pointer, const Block& block) {
    ASSERT_EQ(reinterpret_cast<uintptr_t>(pointer) % 8, 0u);
    ASSERT_GE(pointer, arena_.region());
    ASSERT_LE(pointer + block.size, arena_.region() + arena_.size);
    ASSERT_GE(heapChunkSize(pointer), block.size + 4);
    auto next = live_.lower_bound(pointer);
    if (next != live_.end()) {
      ASSERT_LE(pointer + block.size, next->first) << "overlaps the block after";
    }
    if (next != live_.begin()) {
      auto previous = std::prev(next);
      ASSERT_LE(previous->first + previous->second.size, pointer) << "overlaps the block before";
    }
    live_[pointer] = block;
    fill(pointer, block);
  }

  // A block freed before is handed back again, or a pointer that is not
  // the start of any block: the heap must refuse it and change nothing.
  void misuse() {
    uint8_t* pointer = nullptr;
    if (!freed_.empty() && random_() % 2) {
      pointer = freed_[random_() % freed_.size()];
      // Only while its header lies in free memory: once a live block covers
      // it, its bytes are the application's, whatever they look like.
      if (live_.count(pointer) || coveredByLive(pointer)) return;
    } else if (!live_.empty()) {
      pointer = pickLive() + 1 + random_() % 7;
    } else {
      return;
    }
    HeapState before = arena_.state;
    ASSERT_EQ(heapBlockInUse(&arena_.state, pointer), 0);
    if (random_() % 2) {
      ASSERT_EQ(heapFree(&arena_.state, pointer), 1) << "a block was taken back twice";
    } else {
      ASSERT_EQ(heapRealloc(&arena_.state, pointer, pickSize()), nullptr) << "a stale block was resized";
    }
    ASSERT_EQ(memcmp(&before, &arena_.state, sizeof before), 0) << "a refused pointer changed the heap";
  }

  // Whether a live block's chunk, or the tail it owns in the next chunk's
  // first word, reaches the 16 bytes around `pointer`'s header.
  bool coveredByLive(const uint8_t* pointer) const {
    for (const auto& entry : live_) {
      const uint8_t* start = entry.first - 8;
      const uint8_t* end = entry.first + heapChunkSize(entry.first) - 4;
      if (start < pointer + 8 && pointer - 8 < end) return true;
    }
    return false;
  }

  void remember(uint8_t* pointer) {
    if (!misuse_) return;
    if (freed_.size() < 64)
      freed_.push_back(pointer);
    else
      freed_[random_() % freed_.size()] = pointer;
  }

  void step() {
    if (misuse_ && random_() % 20 == 0) {
      misuse();
      return;
    }
    uint32_t action = random_() % 100;
    if (live_.empty() || action < 45) {
      size_t size = pickSize();
      auto* pointer = static_cast<uint8_t*>(heapMalloc(&arena_.state, size));
      if (!pointer) {
        failures_++;
        // A failure means no free chunk, merged as far as it goes, could
        // serve the request.
        heapConsolidate(&arena_.state);
        ASSERT_LT(heapLargestFreeBlock(&arena_.state), size);
        return;
      }
      admit(pointer, Block{size, uint32_t(random_() % 65536)});
    } else if (action < 75) {
      uint8_t* pointer = pickLive();
      Block block = live_[pointer];
      ASSERT_TRUE(holds(pointer, block, block.size)) << "contents lost before free";
      live_.erase(pointer);
      ASSERT_EQ(heapFree(&arena_.state, pointer), 0);
      remember(pointer);
    } else if (action < 99) {
      uint8_t* pointer = pickLive();
      Block block = live_[pointer];
      size_t size = random_() % 4 ? pickSize() : block.size + random_() % 64;
      auto* resized = static_cast<uint8_t*>(heapRealloc(&arena_.state, pointer, size));
      if (!resized) {
        failures_++;
        ASSERT_TRUE(holds(pointer, block, block.size)) << "a failed realloc changed the block";
        return;
      }
      live_.erase(pointer);
      if (resized != pointer) remember(pointer);
      ASSERT_TRUE(holds(resized, block, std::min(block.size, size))) << "realloc lost the contents";
      admit(resized, Block{size, uint32_t(random_() % 65536)});
    } else {
      heapConsolidate(&arena_.state);
      consolidated_ = true;
    }
  }

  // Walks every chunk from the region's start to the top and checks the
  // boundary tags against the model and the statistics against the walk.
  UNCHECKED void verifyStructure() {
    const HeapState& state = arena_.state;
    const uint8_t* chunk = arena_.region();
    uint32_t liveBytes = 0, binnedChunks = 0, fastChunks = 0, fastBytes = 0, binnedBytes = 0;
    uint32_t largestFree = 0;
    bool previousBinned = false;
    auto nextLive = live_.begin();
    while (chunk != state.top) {
      REQUIRE(chunk < state.top, "the walk went past the top");
      uint32_t size = headAt(chunk) & ~3u;
      REQUIRE(size >= HEAP_MIN_CHUNK && size % 8 == 0, "a chunk size is broken");
      const uint8_t* next = chunk + size;
      bool nextSaysInUse = headAt(next) & 1;
      bool isLive = nextLive != live_.end() && nextLive->first == chunk + 8;
      if (isLive) {
        ++nextLive;
        REQUIRE(nextSaysInUse, "a live chunk is marked free");
        liveBytes += size;
      } else if (nextSaysInUse) {
        // Marked in use but not live: a fast chunk.
        REQUIRE(size <= HEAP_FAST_LIMIT, "a free chunk was not merged");
        fastChunks++;
        fastBytes += size;
      } else {
        // Free chunks are always merged with their free neighbours.
        REQUIRE(!previousBinned, "two free chunks side by side");
        REQUIRE(prevSizeAt(next) == size, "the size copy behind a free chunk is wrong");
        binnedChunks++;
        binnedBytes += size;
      }
      if (!isLive && size > largestFree) largestFree = size;
      previousBinned = !isLive && !nextSaysInUse;
      chunk = next;
    }
    REQUIRE(!previousBinned, "a free chunk before the top was not merged into it");
    REQUIRE(nextLive == live_.end(), "a live block is not on the chunk walk");
    uint32_t topSize = headAt(state.top) & ~3u;
    REQUIRE(state.top + topSize == arena_.region() + arena_.size, "the top does not end the region");
    if (consolidated_) REQUIRE(fastChunks == 0u, "fast chunks survived a consolidation");
    consolidated_ = false;

    HeapStats stats = heapStats(&arena_.state);
    EXPECT_EQ(stats.claimedBytes, arena_.size);
    EXPECT_EQ(stats.highestTotal, arena_.size);
    EXPECT_EQ(stats.usedBytes, liveBytes);
    EXPECT_EQ(stats.usedBytes + stats.freeBytes, stats.claimedBytes);
    EXPECT_EQ(stats.freeBytes, topSize + fastBytes + binnedBytes);
    EXPECT_EQ(stats.freeChunks, binnedChunks + 1);
    EXPECT_EQ(stats.fastChunks, fastChunks);
    EXPECT_EQ(stats.fastFreeBytes, fastBytes);
    EXPECT_EQ(stats.topSize, topSize);
    EXPECT_EQ(stats.mappedChunks, 0u);
    EXPECT_EQ(stats.mappedBytes, 0u);
    EXPECT_EQ(stats.largestTopRequest, int32_t(topSize - HEAP_MIN_CHUNK - 4));
    uint32_t fromTop = topSize > HEAP_MIN_CHUNK ? topSize - HEAP_MIN_CHUNK : 0;
    uint32_t largest = std::max(fromTop, largestFree);
    EXPECT_EQ(stats.largestFreeBlock, largest ? largest - 4 : 0);
    ASSERT_TRUE(arena_.canariesIntact()) << "memory outside the region was written";
  }

  void verifyContents() {
    for (auto& [pointer, block] : live_) ASSERT_TRUE(holds(pointer, block, block.size));
  }

  // The largest free block is exactly what one request can get once the
  // fast chunks are merged: that request succeeds, one byte more fails.
  void probeLargestFree() {
    heapConsolidate(&arena_.state);
    uint32_t largest = heapLargestFreeBlock(&arena_.state);
    if (largest == 0) return;
    ASSERT_EQ(heapMalloc(&arena_.state, largest + 1), nullptr);
    void* pointer = heapMalloc(&arena_.state, largest);
    ASSERT_NE(pointer, nullptr);
    heapFree(&arena_.state, pointer);
  }

  void freeAll() {
    for (auto& [pointer, block] : live_) heapFree(&arena_.state, pointer);
    live_.clear();
    heapConsolidate(&arena_.state);
  }

  size_t liveCount() const { return live_.size(); }
  int failures() const { return failures_; }

 private:
  Arena& arena_;
  std::mt19937 random_;
  std::map<uint8_t*, Block> live_;
  int failures_ = 0;
  bool consolidated_ = false;
  bool misuse_;
  std::vector<uint8_t*> freed_;
};

struct ModelCase {
  uint32_t regionSize;
  uint32_t seed;
  int steps;
  // Every twentieth step hands back a freed or a misaligned pointer.
  bool misuse = false;
};

void PrintTo(const ModelCase& c, std::ostream* out) {
  *out << c.regionSize << " bytes, seed " << c.seed << ", " << c.steps << " steps"
       << (c.misuse ? ", with misuse" : "");
}

class HeapModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(HeapModelTest, LiveBlocksKeepTheirContentsAndTheTagsAddUp) {
  const ModelCase& param = GetParam();
  Arena arena(param.regionSize);
  HeapModel model(arena, param.seed, param.misuse);
  for (int i = 0; i < param.steps; i++) {
    ASSERT_NO_FATAL_FAILURE(model.step()) << "step " << i;
    ASSERT_NO_FATAL_FAILURE(model.verifyStructure()) << "step " << i;
    if (i % 97 == 0) {
      ASSERT_NO_FATAL_FAILURE(model.verifyContents()) << "step " << i;
    }
    if (i % 211 == 0) {
      ASSERT_NO_FATAL_FAILURE(model.probeLargestFree()) << "step " << i;
    }
  }
  ASSERT_NO_FATAL_FAILURE(model.verifyContents());
  // Everything given back merges into one top chunk again.
  model.freeAll();
  HeapStats stats = heapStats(&arena.state);
  EXPECT_EQ(stats.usedBytes, 0u);
  EXPECT_EQ(stats.topSize, param.regionSize);
  EXPECT_EQ(stats.freeChunks, 1u);
  // The small regions are meant to run full: make sure they did.
  if (param.regionSize <= 65536) {
    EXPECT_GT(model.failures(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Regions, HeapModelTest,
                         ::testing::Values(ModelCase{1 << 20, 1, 6000}, ModelCase{1 << 20, 2, 6000},
                                           ModelCase{65536, 3, 6000}, ModelCase{16384, 4, 4000},
                                           ModelCase{1 << 20, 5, 6000, true}, ModelCase{65536, 6, 6000, true}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return std::to_string(info.param.regionSize) + "_seed" +
                                  std::to_string(info.param.seed) + (info.param.misuse ? "_misuse" : "");
                         });

// Once the region is used up, a request that cannot be served comes back
// null and leaves every byte of the region and around it as it was.
TEST(HeapFull, FailedRequestsTouchNothing) {
  Arena arena(32768);
  std::vector<void*> blocks;
  while (void* pointer = heapMalloc(&arena.state, 600)) blocks.push_back(pointer);
  for (size_t i = 0; i < blocks.size(); i += 3) heapFree(&arena.state, blocks[i]);
  while (heapMalloc(&arena.state, 40)) {
  }
  // The first failure may still sort the free chunks into their bins.
  ASSERT_EQ(heapMalloc(&arena.state, 5000), nullptr);
  std::vector<uint8_t> before(arena.size + 2 * kCanary);
  copyUnchecked(before.data(), arena.bytes(), before.size());
  HeapState stateBefore = arena.state;
  EXPECT_EQ(heapMalloc(&arena.state, 5000), nullptr);
  EXPECT_EQ(heapMalloc(&arena.state, 0xFFFFFFDFu), nullptr);
  EXPECT_EQ(heapMalloc(&arena.state, HEAP_MAX_REQUEST), nullptr);
  EXPECT_EQ(heapRealloc(&arena.state, blocks[1], 5000), nullptr);
  std::vector<uint8_t> after(before.size());
  copyUnchecked(after.data(), arena.bytes(), after.size());
  EXPECT_TRUE(before == after);
  EXPECT_EQ(memcmp(&stateBefore, &arena.state, sizeof stateBefore), 0);
  EXPECT_TRUE(arena.canariesIntact());
}

// Pointers the heap did not hand out, or handed out and took back: each is
// refused, leaves every byte of the heap and its state as it was, and the
// heap goes on working.
TEST(HeapMisuse, RefusedPointersChangeNothing) {
  using Prepare = uint8_t* (*)(HeapState* state, std::vector<void*>& live);
  struct Case {
    const char* what;
    Prepare prepare;
  } cases[] = {
      {"a fast block freed a second time",
       [](HeapState* state, std::vector<void*>& live) {
         auto* block = static_cast<uint8_t*>(heapMalloc(state, 40));
         live.push_back(heapMalloc(state, 40));
         heapFree(state, block);
         return block;
       }},
      {"a fast block freed again after another one",
       [](HeapState* state, std::vector<void*>& live) {
         auto* block = static_cast<uint8_t*>(heapMalloc(state, 40));
         void* other = heapMalloc(state, 40);
         live.push_back(heapMalloc(state, 40));
         heapFree(state, block);
         heapFree(state, other);
         return block;
       }},
      {"a fast block freed again after a consolidation",
       [](HeapState* state, std::vector<void*>& live) {
         auto* block = static_cast<uint8_t*>(heapMalloc(state, 40));
         live.push_back(heapMalloc(state, 40));
         heapFree(state, block);
         heapConsolidate(state);
         return block;
       }},
      {"a binned block freed a second time",
       [](HeapState* state, std::vector<void*>& live) {
         auto* block = static_cast<uint8_t*>(heapMalloc(state, 600));
         live.push_back(heapMalloc(state, 600));
         heapFree(state, block);
         return block;
       }},
      {"the second of two merged blocks freed again",
       [](HeapState* state, std::vector<void*>& live) {
         void* first = heapMalloc(state, 600);
         auto* second = static_cast<uint8_t*>(heapMalloc(state, 600));
         live.push_back(heapMalloc(state, 600));
         heapFree(state, first);
         heapFree(state, second);
         return second;
       }},
      {"a block merged into the top freed again",
       [](HeapState* state, std::vector<void*>&) {
         auto* block = static_cast<uint8_t*>(heapMalloc(state, 600));
         heapFree(state, block);
         return block;
       }},
      {"16 bytes into a zero-filled block",
       [](HeapState* state, std::vector<void*>& live) {
         auto* block = static_cast<uint8_t*>(heapMalloc(state, 600));
         memset(block, 0, 600);
         live.push_back(block);
         return block + 16;
       }},
      {"inside a block whose bytes look like a chunk of 64 with no neighbour marking it",
       [](HeapState* state, std::vector<void*>& live) {
         auto* block = static_cast<uint8_t*>(heapMalloc(state, 600));
         memset(block, 0, 600);
         uint32_t head = 64 | 1;
         memcpy(block + 12, &head, 4);
         live.push_back(block);
         return block + 16;
       }},
      {"4 bytes into a block",
       [](HeapState* state, std::vector<void*>& live) {
         auto* block = static_cast<uint8_t*>(heapMalloc(state, 600));
         live.push_back(block);
         return block + 4;
       }},
      {"the first byte of the region",
       [](HeapState* state, std::vector<void*>& live) {
         live.push_back(heapMalloc(state, 600));
         return state->regionBase;
       }},
      {"inside the top",
       [](HeapState* state, std::vector<void*>& live) {
         live.push_back(heapMalloc(state, 600));
         return state->top + 64;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arena arena(65536);
    std::vector<void*> live;
    uint8_t* pointer = c.prepare(&arena.state, live);
    std::vector<uint8_t> before(arena.size + 2 * kCanary);
    copyUnchecked(before.data(), arena.bytes(), before.size());
    HeapState stateBefore = arena.state;

    EXPECT_EQ(heapBlockInUse(&arena.state, pointer), 0);
    EXPECT_EQ(heapFree(&arena.state, pointer), 1);
    EXPECT_EQ(heapRealloc(&arena.state, pointer, 100), nullptr);
    EXPECT_EQ(heapRealloc(&arena.state, pointer, 10), nullptr);
    std::vector<uint8_t> after(before.size());
    copyUnchecked(after.data(), arena.bytes(), after.size());
    EXPECT_TRUE(before == after);
    EXPECT_EQ(memcmp(&stateBefore, &arena.state, sizeof stateBefore), 0);

    for (void* block : live) {
      EXPECT_EQ(heapBlockInUse(&arena.state, block), 1);
      EXPECT_EQ(heapFree(&arena.state, block), 0);
    }
    heapConsolidate(&arena.state);
    HeapStats stats = heapStats(&arena.state);
    EXPECT_EQ(stats.usedBytes, 0u);
    EXPECT_EQ(stats.topSize, arena.size);
  }
}

// A second free that went through would put the block into its fast bin
// twice, and two later requests would share it.
TEST(HeapMisuse, ASecondFreeDoesNotHandTheBlockOutTwice) {
  Arena arena(65536);
  void* block = heapMalloc(&arena.state, 40);
  void* guard = heapMalloc(&arena.state, 40);
  EXPECT_EQ(heapFree(&arena.state, block), 0);
  EXPECT_EQ(heapFree(&arena.state, block), 1);
  void* first = heapMalloc(&arena.state, 40);
  void* second = heapMalloc(&arena.state, 40);
  EXPECT_EQ(first, block);
  EXPECT_NE(second, first);
  EXPECT_NE(second, guard);
  heapFree(&arena.state, first);
  heapFree(&arena.state, second);
  heapFree(&arena.state, guard);
}

}  // namespace
