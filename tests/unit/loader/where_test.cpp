// The decoding behind the reports that say where a module failed: which
// words before a return address are a call and where it went, and the
// lookups in the function-name table a module carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/where.h"

namespace {

TEST(WhereTest, ArmCallsBeforeAReturnAddress) {
  struct Case {
    uint32_t instruction, returnAddress;
    CallKind kind;
    uint32_t target;
  } cases[] = {
      {0xEB00007Fu, 0x8014, CALL_DIRECT, 0x8214},    // bl 0x8214 (forward)
      {0xEBFFDF75u, 0x8228, CALL_DIRECT, 0x0},       // bl 0 (backward, an unbound import)
      {0x1B000000u, 0x1004, CALL_DIRECT, 0x1008},    // blne: a condition is still a call
      {0xFB0003FEu, 0x1004, CALL_DIRECT, 0x2003},    // blx 0x2002: to Thumb, H set
      {0xFA000000u, 0x1004, CALL_DIRECT, 0x1009},    // blx to the next word but one, H clear
      {0xE12FFF33u, 0x1004, CALL_INDIRECT, 0},       // blx r3
      {0xEA000010u, 0x1004, CALL_NONE, 0},           // b: no return address
      {0xE3A0001Bu, 0x1004, CALL_NONE, 0},           // mov r0, #27
      {0xF12FFF33u, 0x1004, CALL_NONE, 0},           // blx r3 with the unconditional space's code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.instruction);
    uint32_t target = 0;
    ASSERT_EQ(armCallBefore(c.instruction, c.returnAddress, &target), c.kind);
    if (c.kind == CALL_DIRECT) {
      EXPECT_EQ(target, c.target);
    }
  }
}

TEST(WhereTest, ThumbCallsBeforeAReturnAddress) {
  struct Case {
    uint16_t first, second;
    uint32_t returnAddress;
    CallKind kind;
    uint32_t target;
  } cases[] = {
      {0xF7FFu, 0xFF7Eu, 0x8104, CALL_DIRECT, 0x8001},  // bl 0x8000 (backward)
      {0xF000u, 0xF87Eu, 0x8104, CALL_DIRECT, 0x8201},  // bl 0x8200 (forward)
      {0xF000u, 0xEF7Eu, 0x8106, CALL_DIRECT, 0x9000},  // blx 0x9000: to ARM, from Align(PC, 4)
      {0xF000u, 0xEF7Fu, 0x8106, CALL_NONE, 0},         // blx with H set: undefined
      {0x2100u, 0x4798u, 0x8106, CALL_INDIRECT, 0},     // blx r3 (16 bits)
      {0xF000u, 0xB87Eu, 0x8104, CALL_NONE, 0},         // b.w: no return address
      {0x2100u, 0x2000u, 0x8104, CALL_NONE, 0},         // movs, movs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second);
    uint32_t target = 0;
    ASSERT_EQ(thumbCallBefore(c.first, c.second, c.returnAddress, &target), c.kind);
    if (c.kind == CALL_DIRECT) {
      EXPECT_EQ(target, c.target);
    }
  }
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> nameTable() {
  std::vector<uint8_t> table;
  put32(table, FUNCTION_NAMES_MAGIC);
  put32(table, 2);
  for (auto [offset, size, name] : {std::tuple<uint32_t, uint32_t, std::string>{0x0, 0x10, "_start"},
                                    {0x11, 0x8, "drawFrame"}}) {
    put32(table, offset);
    put32(table, size);
    table.insert(table.end(), name.begin(), name.end());
    table.push_back(0);
  }
  return table;
}

TEST(WhereTest, FunctionNamesAreFoundOnlyInsideACompleteTable) {
  const std::vector<uint8_t> table = nameTable();
  const uint32_t size = uint32_t(table.size());
  ASSERT_TRUE(functionNamesValid(table.data(), size));
  struct Case {
    uint32_t offset;
    const char* name;
    uint32_t start;
  } cases[] = {{0x0, "_start", 0x0}, {0xF, "_start", 0x0}, {0x10, "drawFrame", 0x10},
               {0x17, "drawFrame", 0x10}, {0x18, nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    uint32_t start = 0xFFFFFFFF, length = 0;
    const char* name = functionNameAt(table.data(), size, c.offset, &start, &length);
    if (!c.name) {
      EXPECT_EQ(name, nullptr);
      continue;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(start, c.start);
  }
  // Cut anywhere, or with another magic, the table is not used at all.
  for (uint32_t cut = 0; cut < size; cut++) EXPECT_FALSE(functionNamesValid(table.data(), cut)) << cut;
  std::vector<uint8_t> other = table;
  other[0] ^= 1;
  EXPECT_FALSE(functionNamesValid(other.data(), size));
}

}  // namespace
