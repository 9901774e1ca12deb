// Import entries and site encodings, byte for byte. Each expected value says
// what it encodes; the addresses are the module's 32-bit view, so the cases
// run unchanged in both builds.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "diag/format.h"
#include "diag/message.h"
#include "loader/link.h"
#include "module_builder.h"

namespace {

constexpr LinkMode V5 = {DeviceClass::ARMv5, false};
constexpr LinkMode V5_SWITCHING = {DeviceClass::ARMv5, true};
constexpr LinkMode V4 = {DeviceClass::ARMv4, false};
constexpr LinkMode V4_SWITCHING = {DeviceClass::ARMv4, true};

std::vector<uint8_t> entryBytes(LinkMode mode, uint32_t function, uint32_t thunk) {
  std::vector<uint8_t> bytes(importEntrySize(mode) + 4, 0xAA);
  importEntryWrite(bytes.data(), mode, function, thunk);
  return bytes;
}

TEST(ImportEntry, EveryLayoutByteForByte) {
  const uint32_t function = 0x12345679, thunk = 0xCAFEF00D;
  struct Case {
    LinkMode mode;
    uint32_t size, armOffset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // E51FF004 ldr pc, [pc, #-4]; function
      {V5, 8, 0, {0x04, 0xF0, 0x1F, 0xE5, 0x79, 0x56, 0x34, 0x12}},
      // E59FC000 ldr r12, [pc]; E59FF000 ldr pc, [pc]; function; thunk
      {V5_SWITCHING, 16, 0, {0x00, 0xC0, 0x9F, 0xE5, 0x00, 0xF0, 0x9F, 0xE5,
                             0x79, 0x56, 0x34, 0x12, 0x0D, 0xF0, 0xFE, 0xCA}},
      // Thumb 4778 bx pc, 46C0 nop; E59FC000 ldr r12, [pc]; E12FFF1C bx r12; function
      {V4, 16, 4, {0x78, 0x47, 0xC0, 0x46, 0x00, 0xC0, 0x9F, 0xE5,
                   0x1C, 0xFF, 0x2F, 0xE1, 0x79, 0x56, 0x34, 0x12}},
      // Thumb bx pc, nop; ldr r12, [pc]; ldr pc, [pc]; function; thunk
      {V4_SWITCHING, 20, 4, {0x78, 0x47, 0xC0, 0x46, 0x00, 0xC0, 0x9F, 0xE5, 0x00, 0xF0,
                             0x9F, 0xE5, 0x79, 0x56, 0x34, 0x12, 0x0D, 0xF0, 0xFE, 0xCA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << int(c.mode.deviceClass) << " switching "
                                    << c.mode.switching);
    EXPECT_EQ(importEntrySize(c.mode), c.size);
    EXPECT_EQ(importEntryArmOffset(c.mode), c.armOffset);
    EXPECT_EQ(importAreaSize(c.mode), 511 * c.size + (c.mode.switching ? 2048 : 0));
    std::vector<uint8_t> bytes = entryBytes(c.mode, function, thunk);
    std::vector<uint8_t> written(bytes.begin(), bytes.begin() + c.size);
    EXPECT_EQ(written, c.bytes);
    EXPECT_EQ(bytes[c.size], 0xAA) << "wrote past the entry";
  }
}

TEST(ImportEntry, DeviceClassFollowsTheArchitecture) {
  EXPECT_EQ(deviceClassOf(0), DeviceClass::ARMv4);  // ARM4T
  EXPECT_EQ(deviceClassOf(1), DeviceClass::ARMv4);  // ARM4
  for (int32_t code : {2, 3, 5, 6, 12, 13, -1}) EXPECT_EQ(deviceClassOf(code), DeviceClass::ARMv5);
}

// Shared geometry: the site, a host function 1 MB ahead, and slot 3's entry
// in an area 4 KB behind the site.
constexpr uint32_t SITE = 0x40001000;
constexpr uint32_t AHEAD = 0x40101000;
constexpr uint32_t BEHIND = 0x40000000;
constexpr uint32_t AREA = 0x40002000;
uint32_t entryOf(LinkMode mode, int slot) { return AREA + uint32_t(slot) * importEntrySize(mode); }

TEST(ArmBranch, Encodings) {
  struct Case {
    const char* what;
    LinkMode mode;
    uint32_t site, function;
    uint32_t before, after;
  } cases[] = {
      // bl 0x40101000: imm24 = (0x40101000 - 0x40001008) / 4 = 0x3FFFE
      {"BL to near ARM code", V5, SITE, AHEAD, 0xEBFFFFFE, 0xEB03FFFE},
      // bl 0x40002018 (slot 3's entry): backward targets are never near
      {"BL backward goes to the entry", V5, SITE, BEHIND, 0xEBFFFFFE, 0xEB000404},
      // blx 0x40101000 (H = 0): unconditional BL to word-aligned Thumb code
      {"BL to Thumb becomes BLX", V5, SITE, AHEAD | 1, 0xEBFFFFFE, 0xFA03FFFE},
      // bl 0x40002018: BLX cannot reach a target with bit 1 set with H = 0
      {"BL to halfword Thumb goes to the entry", V5, SITE, (AHEAD + 2) | 1, 0xEBFFFFFE, 0xEB000404},
      // beq 0x40002018: no conditional BLX, so the entry, condition kept
      {"BEQ to Thumb keeps its condition", V5, SITE, AHEAD | 1, 0x0AFFFFFE, 0x0A000404},
      // b 0x40101000: the opcode byte of a tail call is kept
      {"B to near ARM code", V5, SITE, AHEAD, 0xEAFFFFFE, 0xEA03FFFE},
      // bl 0x40002030 (slot 3, 16-byte entries): switching takes the entry always
      {"switching takes the entry", V5_SWITCHING, SITE, AHEAD, 0xEBFFFFFE, 0xEB00040A},
      // bl 0x40101000: ARMv4 calls ARM code directly
      {"ARMv4 BL to near ARM code", V4, SITE, AHEAD, 0xEBFFFFFE, 0xEB03FFFE},
      // bl 0x40002034: ARMv4 reaches Thumb code through entry + 4
      {"ARMv4 BL to Thumb takes entry + 4", V4, SITE, AHEAD | 1, 0xEBFFFFFE, 0xEB00040B},
      // bl 0x40002040: ARMv4 with switching, 20-byte entries, entry + 4
      {"ARMv4 switching takes entry + 4", V4_SWITCHING, SITE, AHEAD, 0xEBFFFFFE, 0xEB00040E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t word = c.before;
    ASSERT_TRUE(armBranchLink(&word, c.site, c.function, entryOf(c.mode, 3), c.mode));
    EXPECT_EQ(word, c.after) << std::hex << word;
  }
}

TEST(ArmBranch, RangeRules) {
  uint32_t word = 0xEBFFFFFE;
  // 32 MB - 4 ahead is the last near target (imm24 0x7FFFFF).
  uint32_t lastNear = SITE + 8 + 0x1FFFFFC;
  ASSERT_TRUE(armBranchLink(&word, SITE, lastNear, entryOf(V5, 0), V5));
  EXPECT_EQ(word, 0xEB7FFFFFu);
  // 32 MB ahead is not near: the entry is used instead.
  word = 0xEBFFFFFE;
  ASSERT_TRUE(armBranchLink(&word, SITE, SITE + 8 + 0x2000000, entryOf(V5, 0), V5));
  EXPECT_EQ(word, 0xEB0003FEu);  // bl 0x40002000
  // An entry 32 MB away cannot be reached: the site stays as it was.
  word = 0xEBFFFFFE;
  EXPECT_FALSE(armBranchLink(&word, SITE, BEHIND, SITE + 8 + 0x2000000, V5));
  EXPECT_EQ(word, 0xEBFFFFFEu);
}

TEST(ThumbBranch, Encodings) {
  struct Case {
    const char* what;
    LinkMode mode;
    uint32_t site, function;
    uint16_t first, second;
  } cases[] = {
      // bl 0x40101000: h = (0x40101000 - 0x40001004) / 2 = 0x7FFFE, F000|h>>11, F800|h&7FF
      {"BL to near Thumb code", V5, SITE, AHEAD | 1, 0xF0FF, 0xFFFE},
      // blx 0x40101000: second prefix 11101
      {"BLX to near ARM code", V5, SITE, AHEAD, 0xF0FF, 0xEFFE},
      // blx 0x40101000 from a halfword site: h = 0x7FFFD is odd and becomes 0x7FFFE,
      // since BLX counts from the word-aligned PC
      {"BLX from a halfword site rounds h up", V5, SITE + 2, AHEAD, 0xF0FF, 0xEFFE},
      // blx 0x40002018: the ARM code of slot 3's entry
      {"backward target goes to the entry by BLX", V5, SITE, BEHIND | 1, 0xF001, 0xE80A},
      // blx 0x40002030: switching, 16-byte entries
      {"switching takes the entry by BLX", V5_SWITCHING, SITE, AHEAD | 1, 0xF001, 0xE816},
      // bl 0x40101000: ARMv4 calls Thumb code directly
      {"ARMv4 BL to near Thumb code", V4, SITE, AHEAD | 1, 0xF0FF, 0xFFFE},
      // bl 0x40002030: ARMv4 reaches ARM code through the Thumb stub at entry + 0
      {"ARMv4 BL to ARM code takes the entry", V4, SITE, AHEAD, 0xF001, 0xF816},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t first = 0xF7FF, second = 0xFFFE;  // bl . as the compiler leaves it
    ASSERT_TRUE(thumbBranchLink(&first, &second, c.site, c.function, entryOf(c.mode, 3), c.mode));
    EXPECT_EQ(first, c.first) << std::hex << first;
    EXPECT_EQ(second, c.second) << std::hex << second;
  }
}

TEST(ThumbBranch, RangeRules) {
  uint16_t first = 0xF7FF, second = 0xFFFE;
  // 4 MB ahead is not near: the entry is used.
  ASSERT_TRUE(thumbBranchLink(&first, &second, SITE, (SITE + 4 + 0x400000) | 1, entryOf(V5, 0), V5));
  EXPECT_EQ(first, 0xF000 | (0x7FE >> 11));
  EXPECT_EQ(second, 0xE800 | 0x7FE);  // blx 0x40002000
  // An entry 4 MB away cannot be reached.
  first = 0xF7FF, second = 0xFFFE;
  EXPECT_FALSE(thumbBranchLink(&first, &second, SITE, BEHIND | 1, SITE + 4 + 0x400000, V5));
  EXPECT_EQ(first, 0xF7FF);
  EXPECT_EQ(second, 0xFFFE);
}

TEST(AbsoluteImport, Values) {
  EXPECT_EQ(absoluteLink(AHEAD | 1, entryOf(V5, 3), V5), AHEAD | 1);  // the function, Thumb bit kept
  EXPECT_EQ(absoluteLink(AHEAD, entryOf(V5, 3), V5), AHEAD);
  EXPECT_EQ(absoluteLink(AHEAD | 1, entryOf(V5_SWITCHING, 3), V5_SWITCHING), 0x40002030u);
  EXPECT_EQ(absoluteLink(AHEAD | 1, entryOf(V4, 3), V4), 0x40002034u);  // entry + 4
  EXPECT_EQ(absoluteLink(AHEAD, entryOf(V4_SWITCHING, 3), V4_SWITCHING), 0x40002040u);
}

TEST(ExportIndex, BucketListsRunFromTheHighestSlotDown) {
  // Three slots in one bucket (same low ten bits), and one hash twice: the
  // lookup finds the highest slot with the hash.
  uint32_t hashes[EXPORT_COUNT];
  for (int slot = 0; slot < EXPORT_COUNT; slot++) hashes[slot] = 0x10000u * (slot + 1) + uint32_t(slot);
  hashes[10] = 0xAAAA0005;
  hashes[200] = 0xBBBB0005;
  hashes[300] = 0xAAAA0005;
  static ExportIndex index;
  exportIndexBuild(&index, hashes);
  const ExportIndexEntry* head = index.buckets[5];
  ASSERT_NE(head, nullptr);
  std::vector<int> order;
  for (const ExportIndexEntry* e = head; e; e = e->next) order.push_back(e->slot);
  EXPECT_EQ(order, (std::vector<int>{300, 200, 10, 5}));
  EXPECT_EQ(exportIndexFind(&index, hashes, 0xAAAA0005), 300);
  EXPECT_EQ(exportIndexFind(&index, hashes, 0xBBBB0005), 200);
  EXPECT_EQ(exportIndexFind(&index, hashes, hashes[42]), 42);
  EXPECT_EQ(exportIndexFind(&index, hashes, 0xCCCC0005), -1);
}

TEST(ExportIndex, EverySlotOfTheTableIsFoundByItsOwnHash) {
  static ExportIndex index;
  exportIndexBuild(&index, exportHashes);
  for (int slot = 0; slot < EXPORT_COUNT; slot++) {
    if (!exportNames[slot]) continue;
    EXPECT_EQ(exportIndexFind(&index, exportHashes, nameHash(exportNames[slot])), slot)
        << exportNames[slot];
  }
}

}  // namespace

// The section walk over an image at a fixed module address, against the real
// hashes with made-up function addresses, so every choice is deterministic.
namespace {

using testmodule::Bytes;
using testmodule::Import;

std::vector<std::string> shown;
int record(const char* text, int) {
  shown.push_back(text);
  return ANSWER_CONTINUE;
}

int slotNamed(const char* name) {
  for (int slot = 0; slot < EXPORT_COUNT; slot++)
    if (exportNames[slot] && strcmp(exportNames[slot], name) == 0) return slot;
  return -1;
}

std::string pointerText(uint32_t address) {
  char text[32];
  formatTextN(text, sizeof text, "%p", reinterpret_cast<void*>(uintptr_t(address)));
  return text;
}

class LinkSections : public ::testing::Test {
 protected:
  static constexpr uint32_t CODE = 0x40000000;
  static constexpr uint32_t DATA = 0x48000000;
  static constexpr uint32_t BASE = 0x10000;
  static constexpr uint32_t FAR = 0x50000000;  // host functions 256 MB ahead

  uint8_t code[0x100] = {};
  uint8_t data[0x40] = {};
  HostFunction functions[EXPORT_COUNT];
  ExportTable table = {};
  ExportIndex index;
  LinkContext context = {};

  void SetUp() override {
    shown.clear();
    errorSetPresenter(record);
    for (int slot = 0; slot < EXPORT_COUNT; slot++)
      functions[slot] = reinterpret_cast<HostFunction>(uintptr_t(FAR + 16 * slot));
    table = ExportTable{EXPORT_COUNT, exportHashes, functions, exportFlags, functions};
    exportIndexBuild(&index, exportHashes);
    context.image = ImageLayout{code, nullptr, 0, sizeof code, CODE, 0, BASE};
    context.mode = LinkMode{DeviceClass::ARMv5, false};
    context.deviceArchitecture = 5;
    context.table = &table;
    context.index = &index;
    context.entryArea = CODE + 0x1000;
  }
  void TearDown() override {
    linkContextRelease(context);
    errorSetPresenter(nullptr);
  }

  int link(const Bytes& sections) { return linkSections(context, sections.data(), uint32_t(sections.size())); }
  uint32_t word(uint32_t offset) { return readLe32(code + offset); }
  void setWord(uint32_t offset, uint32_t value) { writeLe32(code + offset, value); }
  uint32_t entry(const char* name) { return context.entryArea + 8 * uint32_t(slotNamed(name)); }
};

TEST_F(LinkSections, RelocationsMoveAddressesIntoCodeOrData) {
  context.image = ImageLayout{code, data, 0x80, 0x80 + sizeof data, CODE, DATA, BASE};
  setWord(0x00, BASE + 0x10);         // into code
  setWord(0x04, BASE + 0x7C);         // last code word
  setWord(0x08, BASE + 0x80);         // first data byte
  setWord(0x0C, BASE + 0x90);         // into data
  writeLe32(data + 0x04, BASE + 0x20);  // a pointer held in data, into code
  Bytes sections = testmodule::relocations({0x00, 0x04, 0x08, 0x0C, 0x84});
  ASSERT_EQ(link(sections), 0);
  EXPECT_EQ(word(0x00), CODE + 0x10);
  EXPECT_EQ(word(0x04), CODE + 0x7C);
  EXPECT_EQ(word(0x08), DATA + 0x00);
  EXPECT_EQ(word(0x0C), DATA + 0x10);
  EXPECT_EQ(readLe32(data + 0x04), CODE + 0x20);
  EXPECT_TRUE(shown.empty());
}

TEST_F(LinkSections, ImportsAreBoundByNameHash) {
  int fileOpen = slotNamed("ruqFileOpen");
  functions[fileOpen] = reinterpret_cast<HostFunction>(uintptr_t(CODE + 0x800));  // near, ahead
  setWord(0x00, 0xEBFFFFFE);  // bl ruqFileOpen
  setWord(0x04, 0xEBFFFFFE);  // bl ruqFileClose
  setWord(0x08, 0);           // .word ruqFileClose
  Bytes sections = testmodule::symbolNames({"ruqFileOpen", "ruqFileClose"});
  Bytes arm = testmodule::imports(2, {{0x00, 0}, {0x04, 1}});
  Bytes absolute = testmodule::imports(4, {{0x08, 1}});
  sections.insert(sections.end(), arm.begin(), arm.end());
  sections.insert(sections.end(), absolute.begin(), absolute.end());
  ASSERT_EQ(link(sections), 0);
  EXPECT_EQ(word(0x00), 0xEB0001FEu);  // bl 0x40000800, the function itself
  // bl to ruqFileClose's import entry: 0x40001000 + 8 * 346
  uint32_t closeEntry = entry("ruqFileClose");
  EXPECT_EQ(word(0x04), 0xEB000000u | (((closeEntry - (CODE + 4) - 8) >> 2) & 0xFFFFFF));
  EXPECT_EQ(word(0x08), FAR + 16 * uint32_t(slotNamed("ruqFileClose")));
}

TEST_F(LinkSections, MissingNamesAreListedOnceAndPrefixesByOrder) {
  struct Case {
    std::vector<std::string> names;
    const char* list;
  } cases[] = {
      // The shorter first: both are listed.
      {{"ruqFoo", "ruqFooBar"}, "ruqFoo\nruqFooBar\n"},
      // The longer first: the shorter is found inside it and not listed again.
      {{"ruqFooBar", "ruqFoo"}, "ruqFooBar\n"},
      // The same name twice, and a name the host has in between.
      {{"ruqNone", "ruqFileOpen", "ruqNone"}, "ruqNone\n"},
  };
  for (const Case& c : cases) {
    shown.clear();
    linkContextRelease(context);
    Bytes sections = testmodule::symbolNames(c.names);
    std::vector<Import> records;
    for (size_t i = 0; i < c.names.size(); i++) records.push_back({uint32_t(4 * i), uint16_t(i)});
    Bytes arm = testmodule::imports(2, records);
    sections.insert(sections.end(), arm.begin(), arm.end());
    EXPECT_EQ(link(sections), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              std::string("Error loading ruq!\n Functions required by game but not defined in loader:\n") +
                  c.list);
  }
}

TEST_F(LinkSections, UnresolvedSitesStayAsTheyWere) {
  setWord(0x00, 0xEBFFFFFE);
  Bytes sections = testmodule::symbolNames({"ruqNone", "ruqFileOpen"});
  Bytes arm = testmodule::imports(2, {{0x00, 0}, {0x04, 1}});
  sections.insert(sections.end(), arm.begin(), arm.end());
  EXPECT_EQ(link(sections), 1);
  EXPECT_EQ(word(0x00), 0xEBFFFFFEu);
}

TEST_F(LinkSections, WithoutNamesOnlyTheCountIsReported) {
  Bytes sections = testmodule::imports(4, {{0x00, 0}, {0x04, 7}, {0x08, 7}});
  EXPECT_EQ(link(sections), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Error loading vog!\n 3 functions required by loader but not defined in launcher\n");
}

TEST_F(LinkSections, AnEmptyMissingNameStillFailsTheLoad) {
  Bytes sections = testmodule::symbolNames({""});
  Bytes arm = testmodule::imports(4, {{0x00, 0}});
  sections.insert(sections.end(), arm.begin(), arm.end());
  EXPECT_EQ(link(sections), 1);
  ASSERT_EQ(shown.size(), 1u);
}

TEST_F(LinkSections, AMissingNameTooLongForTheListIsCountedNotCopied) {
  std::string longName(3000, 'x');
  Bytes sections = testmodule::symbolNames({"ruqShort", longName});
  Bytes arm = testmodule::imports(4, {{0x00, 0}, {0x04, 1}});
  sections.insert(sections.end(), arm.begin(), arm.end());
  EXPECT_EQ(link(sections), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Error loading ruq!\n Functions required by game but not defined in loader:\nruqShort\n");
}

TEST_F(LinkSections, TheFirstFailingSectionStopsTheWalk) {
  setWord(0x10, BASE + 4);
  Bytes sections = testmodule::symbolNames({"ruqFirstMissing", "ruqSecondMissing"});
  Bytes first = testmodule::imports(4, {{0x00, 0}});
  Bytes second = testmodule::imports(2, {{0x04, 1}});
  Bytes relocation = testmodule::relocations({0x10});
  for (const Bytes* part : {&first, &second, &relocation}) sections.insert(sections.end(), part->begin(), part->end());
  EXPECT_EQ(link(sections), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("ruqFirstMissing"), std::string::npos);
  EXPECT_EQ(shown[0].find("ruqSecondMissing"), std::string::npos);
  EXPECT_EQ(word(0x10), BASE + 4) << "a later relocation was applied";
}

TEST_F(LinkSections, ASecondNamesSectionReplacesTheFirst) {
  Bytes sections = testmodule::symbolNames({"ruqNone"});
  Bytes names = testmodule::symbolNames({"ruqFileClose"});
  Bytes absolute = testmodule::imports(4, {{0x00, 0}});
  sections.insert(sections.end(), names.begin(), names.end());
  sections.insert(sections.end(), absolute.begin(), absolute.end());
  ASSERT_EQ(link(sections), 0);
  EXPECT_EQ(word(0x00), FAR + 16 * uint32_t(slotNamed("ruqFileClose")));
}

TEST_F(LinkSections, BranchesOutOfReachOfTheirEntryFail) {
  context.entryArea = CODE + 0x2000000;  // 32 MB behind the site
  setWord(0x00, 0xEBFFFFFE);
  Bytes sections = testmodule::symbolNames({"ruqFileClose"});
  Bytes arm = testmodule::imports(2, {{0x00, 0}});
  sections.insert(sections.end(), arm.begin(), arm.end());
  EXPECT_EQ(link(sections), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "ARM relocation out of range! " + pointerText(CODE) + " -> " +
                          pointerText(entry("ruqFileClose")) + " ");
  EXPECT_EQ(word(0x00), 0xEBFFFFFEu);

  shown.clear();
  linkContextRelease(context);
  context.entryArea = CODE + 0x400000;  // 4 MB: beyond a Thumb BL
  Bytes thumbSections = testmodule::symbolNames({"ruqFileClose"});
  Bytes thumb = testmodule::imports(3, {{0x08, 0}});
  thumbSections.insert(thumbSections.end(), thumb.begin(), thumb.end());
  EXPECT_EQ(link(thumbSections), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Thumb relocation out of range! " + pointerText(CODE + 8) + " -> " +
                          pointerText(entry("ruqFileClose")) + " ");
}

TEST_F(LinkSections, ThumbImportsCannotRunOnArm4) {
  Bytes sections = testmodule::symbolNames({"ruqFileClose"});
  Bytes thumb = testmodule::imports(3, {{0x00, 0}});
  sections.insert(sections.end(), thumb.begin(), thumb.end());
  context.deviceArchitecture = 1;
  context.mode.deviceClass = DeviceClass::ARMv4;
  EXPECT_EQ(link(sections), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "This ruq image contains thumb code, it cannot run on a ARM4 processor");

  shown.clear();
  linkContextRelease(context);
  context.deviceArchitecture = 0;  // ARM4T has Thumb
  EXPECT_EQ(link(sections), 0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(LinkSections, DamagedTablesAreIncorrectData) {
  auto withLength = [](Bytes section, uint32_t length) {
    writeLe32(section.data() + 4, length);
    return section;
  };
  Bytes names = testmodule::symbolNames({"ruqFileClose"});
  struct Case {
    const char* what;
    Bytes sections;
    const char* message;
  } cases[] = {
      {"unknown type", testmodule::section(5, {0, 0, 0, 0}), "Unknown section type 5"},
      {"shorter than its header", withLength(testmodule::relocations({}), 4),
       "Invalid RUQ file - incorrect data"},
      {"longer than the table", withLength(testmodule::relocations({}), 64),
       "Invalid RUQ file - incorrect data"},
      {"a partial header at the end", Bytes{1, 0, 0, 0}, "Invalid RUQ file - incorrect data"},
      {"count beyond the section", withLength(testmodule::relocations({0, 4, 8}), 16),
       "Invalid RUQ file - incorrect data"},
      {"relocation outside the image", testmodule::relocations({0xFE}),
       "Invalid RUQ file - incorrect data"},
      {"relocation far outside the image", testmodule::relocations({0xFFFFFFF0}),
       "Invalid RUQ file - incorrect data"},
      {"import site outside the image", testmodule::imports(4, {{0x100, 0}}),
       "Invalid RUQ file - incorrect data"},
      {"symbol index outside the names", [&] {
         Bytes s = names;
         Bytes i = testmodule::imports(4, {{0x00, 1}});
         s.insert(s.end(), i.begin(), i.end());
         return s;
       }(), "Invalid RUQ file - incorrect data"},
      {"fewer names than counted", [] {
         Bytes s = testmodule::symbolNames({"a", "b"});
         writeLe16(s.data() + 8, 3);
         return s;
       }(), "Symbol table error"},
      {"a name without its NUL", [] {
         Bytes s = testmodule::symbolNames({"abc"});
         s.pop_back();
         writeLe32(s.data() + 4, uint32_t(s.size()));
         return s;
       }(), "Symbol table error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    linkContextRelease(context);
    EXPECT_EQ(link(c.sections), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.message);
  }
}

TEST_F(LinkSections, SitesMustNotStraddleCodeAndData) {
  context.image = ImageLayout{code, data, 0x80, 0x80 + sizeof data, CODE, DATA, BASE};
  EXPECT_EQ(link(testmodule::relocations({0x7E})), 1);
  EXPECT_EQ(shown.at(0), "Invalid RUQ file - incorrect data");
  shown.clear();
  EXPECT_EQ(link(testmodule::relocations({0x80 + sizeof data - 4})), 0);
  EXPECT_TRUE(shown.empty());
}

}  // namespace
