/*
 * Checks the host's export table: the fixed names, hashes and flags of each slot, and the function
 * pointers that exportTableBuild fills in. A slot number ties the parallel arrays together, and
 * modules find a slot by the hash of its name. Slots below EXPORT_FIRST_RUNTIME are the GL ones
 * and the rest belong to the runtime; a runtime slot whose device is not there yet gets a stub
 * that reports itself and returns a failure value. Tests that look at function pointers need the
 * table built first and freed afterwards, which the fixture does.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>

#include <ruq/errors.h>

#include "loader/exports.h"

namespace {

// The hash as the module writer computes it, written out independently of
// the generated table.
uint32_t referenceHash(const char* name) {
  uint32_t hash = 5381;
  // The cast to signed char fixes the sign of bytes from 0x80 up, whatever the platform's plain
  // char is. Such a byte is sign-extended and so lowers the hash, with unsigned wraparound.
  for (const char* p = name; *p; p++) hash = hash * 33 + uint32_t(int32_t(static_cast<signed char>(*p)));
  return hash;
}

// Returns -1 for an unknown name. Reserved slots have a null name and must be skipped before
// strcmp.
int slotOf(const char* name) {
  for (int slot = 0; slot < EXPORT_COUNT; slot++)
    if (exportNames[slot] && strcmp(exportNames[slot], name) == 0) return slot;
  return -1;
}

using Function64 = int64_t (*)();

TEST(ExportManifest, EveryNameRehashesToItsSlotsHash) {
  std::set<uint32_t> seen;
  for (int slot = 0; slot < EXPORT_COUNT; slot++) {
    if (!exportNames[slot]) {
      EXPECT_TRUE(slot >= 404 && slot <= 407) << slot;
      EXPECT_EQ(exportHashes[slot], 0u);
      // Skipping here also keeps the reserved slots' zero hashes out of the set, where they would
      // count as duplicates.
      continue;
    }
    EXPECT_EQ(exportHashes[slot], referenceHash(exportNames[slot])) << exportNames[slot];
    // The import lookup returns the highest slot with a given hash, so a shared hash would make
    // the lower slot unreachable.
    EXPECT_TRUE(seen.insert(exportHashes[slot]).second) << "two slots share " << exportNames[slot];
  }
}

// Literal values catch a change that altered the table and the hash function together. The last
// character is simply added, so names ending in X, Y and Z have consecutive hashes.
TEST(ExportManifest, PublishedHashes) {
  struct Case {
    int slot;
    const char* name;
    uint32_t hash;
  } cases[] = {
      {0, "eglBindAPI", 0x2D2037D4},
      {34, "glActiveTexture", 0x9357FC85},
      {264, "ruqAccelerometerGetX", 0x95CEDFD0},
      {265, "ruqAccelerometerGetY", 0x95CEDFD1},
      {266, "ruqAccelerometerGetZ", 0x95CEDFD2},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(exportNames[c.slot], c.name);
    EXPECT_EQ(exportHashes[c.slot], c.hash) << c.name;
    EXPECT_EQ(nameHash(c.name), c.hash) << c.name;
  }
}

TEST(ExportManifest, BytesFrom0x80UpHashAsNegativeValues) {
  // 5381 * 33 is 177573, so the single byte 0x80 gives 177445.
  EXPECT_EQ(nameHash("\x80"), 5381u * 33 - 128);
  EXPECT_EQ(nameHash("a\xff"), (5381u * 33 + 'a') * 33 - 1);
  // The counted form does not stop at a NUL: the zero byte adds nothing but still multiplies by
  // 33, hence three factors after "ab".
  EXPECT_EQ(nameHashN("ab\0cd", 5), referenceHash("ab") * 33 * 33 * 33 + 'c' * 33 + 'd');
}

TEST(ExportManifest, GlSlotsAndOnlyThemCarryTheGlFlag) {
  for (int slot = 0; slot < EXPORT_COUNT; slot++)
    EXPECT_EQ((exportFlags[slot] & EXPORT_GL) != 0, slot < EXPORT_FIRST_RUNTIME) << slot;
  // The low four bits are the size of the result in bytes: 4 for eglChooseConfig, 1 for the
  // GLboolean of glIsBuffer.
  EXPECT_EQ(exportFlags[2], 0x24);   // eglChooseConfig
  EXPECT_EQ(exportFlags[144], 0x31);  // glIsBuffer
  EXPECT_EQ(exportFlags[486], 0x54);  // ruqTimerGetInt
  EXPECT_EQ(exportFlags[404], 0x04);  // reserved
}

class ExportTableBuilt : public ::testing::Test {
 protected:
  void SetUp() override {
    exportTableBuild();
    // A fatal failure in SetUp keeps the test body from running, so the tests can index the array
    // without checking it.
    ASSERT_NE(exportTable.functions, nullptr);
  }
  void TearDown() override { exportTableFree(); }
};

TEST_F(ExportTableBuilt, DescriptorIsComplete) {
  EXPECT_EQ(exportTable.count, EXPORT_COUNT);
  // These compare addresses: the descriptor points at the shared arrays and holds no copies.
  EXPECT_EQ(exportTable.hashes, exportHashes);
  EXPECT_EQ(exportTable.flags, exportFlags);
  ASSERT_NE(exportTable.functions, nullptr);
  EXPECT_EQ(exportTable.functionsByAddress, exportTable.functions);
  for (int slot = 0; slot < EXPORT_COUNT; slot++) EXPECT_NE(exportTable.functions[slot], nullptr) << slot;
}

TEST_F(ExportTableBuilt, WithoutOpenGlEsEveryGlSlotHoldsThePlaceholder) {
  for (int slot = 0; slot < EXPORT_FIRST_RUNTIME; slot++) {
    EXPECT_EQ(exportTable.functions[slot], reinterpret_cast<HostFunction>(exportPlaceholder)) << slot;
  }
  // The placeholder can be called and returns 0, so a GL call without a GL library does nothing.
  EXPECT_EQ(reinterpret_cast<Function64>(exportTable.functions[0])(), 0);
}

TEST_F(ExportTableBuilt, RuntimeSlotsHoldTheDevicesFunctions) {
  EXPECT_EQ(exportTable.functions[slotOf("ruqFileGetError")],
            reinterpret_cast<HostFunction>(ruqFileGetError));
  EXPECT_EQ(exportTable.functions[slotOf("ruqSocketGetErrorString")],
            reinterpret_cast<HostFunction>(ruqSocketGetErrorString));
  // Never looked up: the GL device's no-op and the reserved slots.
  for (int slot : {382, 404, 405, 406, 407})
    EXPECT_TRUE(exportIsPlaceholder(exportTable.functions[slot])) << slot;
  // No other runtime slot is quietly served by a placeholder.
  for (int slot = EXPORT_FIRST_RUNTIME; slot < EXPORT_COUNT; slot++) {
    if (slot == 382 || (slot >= 404 && slot <= 407)) continue;
    EXPECT_FALSE(exportIsPlaceholder(exportTable.functions[slot])) << exportNames[slot];
  }
}

TEST_F(ExportTableBuilt, PendingSlotNamesItselfOnceAndFails) {
  // Whichever runtime slot no device defines yet; once every device exists
  // there is nothing left to check here.
  int pending = -1;
  for (int slot = 261; slot < EXPORT_COUNT && pending < 0; slot++) {
    if (exportNames[slot] && exportSlotIsPending(slot)) pending = slot;
  }
  if (pending < 0) GTEST_SKIP() << "every runtime slot has its device's function";
  // The stub is called as if it returned 64 bits, whatever the slot's real result type, so one
  // test fits every slot.
  auto stub = reinterpret_cast<Function64>(exportTable.functions[pending]);
  int64_t failure = exportPendingFailureValue(pending);
  // Only the result registers of the slot's size carry the value.
  int64_t mask = (exportFlags[pending] & 0x0F) > 4 ? -1 : 0xFFFFFFFF;
  testing::internal::CaptureStdout();
  // With a 4-byte result and a failure value of -1, both sides become 0xFFFFFFFF, whatever the
  // upper half holds.
  EXPECT_EQ(stub() & mask, failure & mask);
  EXPECT_EQ(stub() & mask, failure & mask);
  std::string console = testing::internal::GetCapturedStdout();
  // The capture spans both calls, so an exact match with one line shows that the second call
  // printed nothing.
  EXPECT_EQ(console, std::string(exportNames[pending]) + " (slot " + std::to_string(pending) +
                         ") is not available in this host\n");
  EXPECT_FALSE(exportSlotIsPending(slotOf("ruqFileGetError")));
  EXPECT_FALSE(exportSlotIsPending(slotOf("ruqFileOpen")));
}

// The value depends on the slot's result kind and not on whether it is pending: ruqFileOpen has
// its function and still has an answer. No built table is needed.
TEST(ExportPending, FailureValueFollowsTheResultKind) {
  struct Case {
    const char* name;
    int64_t value;
  } cases[] = {
      {"ruqFileOpen", 0},       // pointer: null
      {"ruqSocketCreate", 0},   // handle
      {"ruqMalloc", 0},
      {"ruqFileReadString", 0},
      {"ruqExtGet", 0},
      {"ruqFileClose", 1},      // status: failure
      {"ruqTimerSet", 1},
      {"ruqFileTell", -1},      // getters
      {"ruqSoundGetInt", -1},
      {"ruqAccelerometerGetX", -1},
      {"ruqTimerGetMs", -1},    // 64-bit
      {"ruqDeviceQuitRequested", 0},  // byte: "no"
      {"ruqInetHtons", 0},
      {"ruqDeviceExit", 0},     // no result
  };
  for (const Case& c : cases) {
    int slot = slotOf(c.name);
    // Stops at a name missing from the table, so that -1 is not passed on as a slot.
    ASSERT_GE(slot, 0) << c.name;
    EXPECT_EQ(exportPendingFailureValue(slot), c.value) << c.name;
  }
}

TEST(ExportTableFree, ClearsTheDescriptor) {
  exportTableBuild();
  exportTableFree();
  EXPECT_EQ(exportTable.count, 0);
  EXPECT_EQ(exportTable.functions, nullptr);
  // Both members pointed at the same array, so both must be cleared or one would dangle.
  EXPECT_EQ(exportTable.functionsByAddress, nullptr);
  exportTableFree();  // a second free is harmless
}

}  // namespace
