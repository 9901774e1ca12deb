/*
 * Checks creating, switching, ending and releasing fibres. fibreStart adopts the calling thread's
 * stack as the main fibre, fibreCreate prepares another one, and fibreSwitch runs it until it
 * switches away, returns from its entry or calls fibreExitTo. The table has three slots, one of
 * them taken by the main fibre, so two others can exist at a time. The test entries get their data
 * through the argument pointer, which must outlive the fibre's run.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "core/fibre.h"

namespace {

constexpr int32_t kStack = 64 * 1024;

class Fibres : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fibreStart(), 0); }
  void TearDown() override { fibreStop(); }
};

struct PingPong {
  Fibre* main;
  int rounds;
  std::vector<int> seen;
  uintptr_t frame;
};

// Keeps values live across every switch, in registers and on the stack.
void pingPongEntry(void* argument) {
  auto* game = static_cast<PingPong*>(argument);
  volatile int onStack = 1000;
  int a = 1, b = 2, c = 3, d = 5, e = 8, f = 13;
  game->frame = uintptr_t(__builtin_frame_address(0));
  for (int i = 0; i < game->rounds; ++i) {
    game->seen.push_back(onStack + a + b + c + d + e + f + i);
    a += 1, b += 2, c += 3, d += 4, e += 5, f += 6;
    onStack = onStack + 1;
    // Control goes back to the main fibre here, and the next switch to this fibre continues after
    // this call with the loop state intact.
    fibreSwitch(game->main);
  }
}

// The main fibre takes one of the three slots, so the third create returns null. A stack size of
// -1 with no stack memory marks the main fibre, which runs on the thread's own stack.
TEST_F(Fibres, MainIsAdoptedAndAFourthFibreFails) {
  Fibre* main = fibreCurrent();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, fibreTable.main);
  EXPECT_EQ(main->stackSize, -1);
  EXPECT_EQ(main->stackMemory, nullptr);
  PingPong game{main, 0, {}, 0};
  Fibre* first = fibreCreate(pingPongEntry, kStack, &game, nullptr);
  Fibre* second = fibreCreate(pingPongEntry, kStack, &game, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(fibreCreate(pingPongEntry, kStack, &game, nullptr), nullptr);
  EXPECT_EQ(first->entry, pingPongEntry);
  EXPECT_EQ(first->argument, &game);
  EXPECT_EQ(first->stackSize, kStack);
}

TEST_F(Fibres, SwitchingKeepsBothSidesState) {
  Fibre* main = fibreCurrent();
  PingPong game{main, 5, {}, 0};
  Fibre* fibre = fibreCreate(pingPongEntry, kStack, &game, nullptr);
  ASSERT_NE(fibre, nullptr);
  int mine = 7, yours = 11;
  for (int i = 0; i < 5; ++i) {
    fibreSwitch(fibre);
    EXPECT_EQ(fibreCurrent(), main);
    mine += yours;
  }
  EXPECT_EQ(mine, 7 + 5 * 11);
  std::vector<int> expected;
  // The six variables start with a sum of 32 and grow by 21 a round, while onStack and i grow by 1
  // each. Round 0 gives 1032 and round 1 gives 1000 + 1 + 32 + 21 + 1 = 1055.
  for (int i = 0; i < 5; ++i) expected.push_back(1000 + i + 32 + 21 * i + i);
  EXPECT_EQ(game.seen, expected);
  // It ran on its own stack.
  auto base = uintptr_t(fibre->stackMemory);
  EXPECT_GT(game.frame, base);
  EXPECT_LT(game.frame, base + kStack);
  // One more switch lets its entry return: it ends in the main fibre and its slot is free.
  fibreSwitch(fibre);
  EXPECT_EQ(fibreCurrent(), main);
  EXPECT_FALSE(fibreValid(fibre));
  // Both creates succeed only if the ended fibre's slot was really given back.
  EXPECT_NE(fibreCreate(pingPongEntry, kStack, &game, nullptr), nullptr);
  EXPECT_NE(fibreCreate(pingPongEntry, kStack, &game, nullptr), nullptr);
}

struct Deep {
  Fibre* main;
  int depth;
  bool returned;
};

// Recurses until level equals depth, then ends the fibre from there. With a depth of 40 that
// abandons 41 frames; none of them resumes, so `returned` stays false. The volatile array keeps
// each level occupying stack.
int dive(Deep* deep, int level) {
  volatile char room[64];
  room[0] = char(level);
  if (level == deep->depth) {
    fibreExitTo(deep->main);
    return -1;  // never reached: the exit does not come back
  }
  int below = dive(deep, level + 1);
  deep->returned = true;  // never reached: the exit does not come back
  return below + room[0];
}

void deepEntry(void* argument) {
  auto* deep = static_cast<Deep*>(argument);
  dive(deep, 0);
  deep->returned = true;
}

TEST_F(Fibres, ExitFromDeepInsideEndsTheFibreForGood) {
  Fibre* main = fibreCurrent();
  Deep deep{main, 40, false};
  // Four rounds are more than the two slots available beside the main fibre.
  for (int round = 0; round < 4; ++round) {
    // Repeatedly, so that a stack or slot not given back would run out.
    Fibre* fibre = fibreCreate(deepEntry, kStack, &deep, nullptr);
    ASSERT_NE(fibre, nullptr) << round;
    fibreSwitch(fibre);
    EXPECT_EQ(fibreCurrent(), main);
    EXPECT_FALSE(fibreValid(fibre));
    EXPECT_FALSE(deep.returned);
  }
}

void idleEntry(void*) {}

TEST_F(Fibres, InvalidSwitchesAndExitsDoNothing) {
  Fibre* main = fibreCurrent();
  fibreExitTo(main);  // in the main fibre: nothing
  fibreExitTo(nullptr);
  fibreSwitch(nullptr);
  fibreSwitch(main);  // to itself
  Fibre outside{};
  fibreSwitch(&outside);
  // This points 4 bytes into a slot, so it lies within the table but is no slot's start. A check
  // of the address range alone would accept it.
  fibreSwitch(reinterpret_cast<Fibre*>(reinterpret_cast<char*>(&fibreTable.slots[1]) + 4));
  EXPECT_EQ(fibreCurrent(), main);
  // A free slot is no fibre.
  Fibre* fibre = fibreCreate(idleEntry, kStack, nullptr, nullptr);
  ASSERT_NE(fibre, nullptr);
  fibreSwitch(fibre);
  EXPECT_FALSE(fibreValid(fibre));
  fibreSwitch(fibre);
  EXPECT_EQ(fibreCurrent(), main);
  // A stack too small for the start frame is refused.
  EXPECT_EQ(fibreCreate(idleEntry, 16, nullptr, nullptr), nullptr);
  EXPECT_EQ(fibreCreate(idleEntry, -4096, nullptr, nullptr), nullptr);
}

struct Given {
  uintptr_t frame;
};

void givenEntry(void* argument) {
  static_cast<Given*>(argument)->frame = uintptr_t(__builtin_frame_address(0));
}

TEST_F(Fibres, GivenStackMemoryIsUsedZeroedAndLeftToItsOwner) {
  // The 0xAB filling makes the zeroing visible. The vector keeps ownership, so neither the end of
  // the fibre nor fibreStop may free this memory.
  std::vector<uint8_t> memory(kStack, 0xAB);
  Given given{0};
  Fibre* fibre = fibreCreate(givenEntry, kStack, &given, memory.data());
  ASSERT_NE(fibre, nullptr);
  EXPECT_EQ(fibre->stackMemory, memory.data());
  EXPECT_EQ(memory[0], 0);
  EXPECT_EQ(memory[kStack / 2], 0);
  fibreSwitch(fibre);
  EXPECT_GT(given.frame, uintptr_t(memory.data()));
  EXPECT_LT(given.frame, uintptr_t(memory.data()) + kStack);
  memory[0] = 1;  // still ours
}

TEST_F(Fibres, StopReleasesOtherFibresAndClearsTheTable) {
  ASSERT_NE(fibreCreate(idleEntry, kStack, nullptr, nullptr), nullptr);
  ASSERT_NE(fibreCreate(idleEntry, kStack, nullptr, nullptr), nullptr);
  fibreStop();
  EXPECT_EQ(fibreTable.current, nullptr);
  EXPECT_EQ(fibreTable.inUse[0] + fibreTable.inUse[1] + fibreTable.inUse[2], 0);
  // Starting again shows that the cleared table can be reused, and it gives TearDown a started
  // table to stop.
  ASSERT_EQ(fibreStart(), 0);
  EXPECT_NE(fibreTable.main, nullptr);
}

}  // namespace
