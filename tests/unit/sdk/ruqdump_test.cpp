// ruqdump reads what ruqpack writes, the way the host reads it: every import
// with its kind, site, name and slot; the imports this host does not export;
// and the defects that would stop the host.
#include <gtest/gtest.h>

#include "dump.h"
#include "pack.h"
#include "tool_inputs.h"

namespace {

// Packing failures come back in the result's error text, so callers check that it is empty before
// they use the file.
ruq::PackResult pack(const std::string& elf, ruq::PackOptions options = ruq::PackOptions()) {
  return ruq::packModule(ruqtest::loadElf(elf), options);
}

TEST(Ruqdump, ReadsBackEveryImportWithItsSlot) {
  ruq::PackOptions options;
  options.compression = ruq::StreamFormat::LZMA;
  options.hasConfig = true;
  options.config = {'[', 'R', 'U', 'Q', ']', '\n'};
  ruq::PackResult packed = pack("imports.elf", options);
  ASSERT_EQ(packed.error, "");
  ruq::ModuleInfo info;
  std::string error;
  ASSERT_TRUE(ruq::readModule(packed.file, &info, &error)) << error;
  EXPECT_EQ(info.format, ruq::StreamFormat::LZMA);
  EXPECT_EQ(info.version.text(), "4.25.1");
  EXPECT_EQ(info.architecture, 5);
  EXPECT_EQ(info.linkBase, 0x8000u);
  EXPECT_EQ(info.config, "[RUQ]\n");
  EXPECT_EQ(info.relocations, (std::vector<uint32_t>{0x1C, 0x38, 0x3C}));
  // Grouped by kind and ordered by site within a kind, which is why absolute site 0x20 comes after
  // Thumb site 0x28. The loop compares by position, so this order is part of what is tested.
  struct Expected {
    uint32_t kind, site;
    const char* name;
    int slot;
  } expected[] = {
      {ruq::SECTION_ARM_IMPORTS, 0x00, "ruqDebugTraceLine", 315},
      {ruq::SECTION_ARM_IMPORTS, 0x04, "ruqDeviceGetInt", 331},
      {ruq::SECTION_ARM_IMPORTS, 0x08, "ruqDeviceExit", 328},
      {ruq::SECTION_ARM_IMPORTS, 0x0C, "ruqMalloc", 408},
      {ruq::SECTION_THUMB_IMPORTS, 0x24, "ruqTimerGetMs", 488},
      {ruq::SECTION_THUMB_IMPORTS, 0x28, "ruqRealloc", 432},
      {ruq::SECTION_ABSOLUTE_IMPORTS, 0x20, "ruqFree", 376},
      {ruq::SECTION_ABSOLUTE_IMPORTS, 0x40, "ruqDeviceYield", 338},
  };
  // Must stop the test on a mismatch, since the loop indexes expected by the length of the
  // imports.
  ASSERT_EQ(info.imports.size(), std::size(expected));
  for (size_t i = 0; i < info.imports.size(); i++) {
    EXPECT_EQ(info.imports[i].kind, expected[i].kind);
    EXPECT_EQ(info.imports[i].site, expected[i].site);
    EXPECT_EQ(info.imports[i].name, expected[i].name);
    EXPECT_EQ(info.imports[i].slot, expected[i].slot);
  }
  EXPECT_TRUE(info.problems.empty());
  // The last argument asks for the list of single sites, where the line searched for appears.
  const std::string text = ruq::formatModuleText(info, "m.ruq", false, true);
  EXPECT_NE(text.find("thumb     0x00000028  432   ruqRealloc"), std::string::npos) << text;
}

TEST(Ruqdump, MarksImportsThisHostDoesNotExport) {
  ruq::PackOptions options;
  // Lets packing succeed although one name has no slot; the reader then has to mark that import.
  options.allowMissingImports = true;
  ruq::PackResult packed = pack("unknown.elf", options);
  ASSERT_EQ(packed.error, "");
  ruq::ModuleInfo info;
  std::string error;
  ASSERT_TRUE(ruq::readModule(packed.file, &info, &error)) << error;
  ASSERT_EQ(info.imports.size(), 2u);
  EXPECT_EQ(info.imports[0].name, "notAHostFunction");
  // An import without a slot is -1 in the structure, null in the JSON and a bracketed remark in
  // the text.
  EXPECT_EQ(info.imports[0].slot, -1);
  EXPECT_EQ(info.imports[1].slot, 315);
  const std::string text = ruq::formatModuleText(info, "m.ruq", false);
  EXPECT_NE(text.find("notAHostFunction  [not exported by this host]"), std::string::npos) << text;
  const std::string json = ruq::formatModuleJson(info, "m.ruq");
  EXPECT_NE(json.find("\"name\": \"notAHostFunction\", \"slot\": null, \"exported\": false"), std::string::npos)
      << json;
}

// Two outcomes are told apart. A damaged section still lets readModule return true and is listed
// in problems, whereas a wrong length or a wrong first byte makes it return false with an error.
// Each defect goes into a fresh copy of the packed file, so they do not add up.
TEST(Ruqdump, ReportsWhatWouldStopTheHost) {
  ruq::PackResult packed = pack("imports.elf");
  ASSERT_EQ(packed.error, "");
  std::string error;
  ruq::ModuleInfo info;

  std::vector<uint8_t> unknownType = packed.file;
  ruq::write32(&unknownType[0x48], 7);  // the first section's type
  ASSERT_TRUE(ruq::readModule(unknownType, &info, &error)) << error;
  ASSERT_EQ(info.problems.size(), 1u);
  EXPECT_NE(info.problems[0].find("Unknown section type 7"), std::string::npos);

  std::vector<uint8_t> badName = packed.file;
  ruq::write16(&badName[0x48 + 8], 200);  // more names than the section holds
  ASSERT_TRUE(ruq::readModule(badName, &info, &error));
  ASSERT_FALSE(info.problems.empty());
  EXPECT_NE(info.problems[0].find("Symbol table error"), std::string::npos);

  // One byte short is enough to be refused.
  std::vector<uint8_t> truncated(packed.file.begin(), packed.file.end() - 1);
  EXPECT_FALSE(ruq::readModule(truncated, &info, &error));
  EXPECT_NE(error.find("inside the image"), std::string::npos) << error;

  std::vector<uint8_t> notModule = packed.file;
  notModule[0] = 'X';
  EXPECT_FALSE(ruq::readModule(notModule, &info, &error));
  EXPECT_NE(error.find("incorrect data"), std::string::npos) << error;
}

// Each import once with its number of sites; --sites lists every site with
// the function around it; an offset maps back to function + offset.
TEST(Ruqdump, CountsSitesAndNamesTheFunctionsAroundThem) {
  ruq::PackOptions options;
  options.allowMissingImports = true;
  options.functionNames = true;
  options.compression = ruq::StreamFormat::ZLIB;
  ruq::PackResult packed = pack("two.elf", options);
  ASSERT_EQ(packed.error, "");
  ruq::ModuleInfo info;
  std::string error;
  ASSERT_TRUE(ruq::readModule(packed.file, &info, &error)) << error;
  ASSERT_EQ(info.functions.size(), 2u);
  EXPECT_EQ(info.functions[0].name, "_start");
  EXPECT_EQ(info.functions[1].name, "drawFrame");
  // Bit 0 marks Thumb code, so the function starts at 0x0C and with its size of 0x10 ends before
  // 0x1C. The offsets expected below are counted from 0x0C, not 0x0D.
  EXPECT_EQ(info.functions[1].offset, 0x0Du);  // Thumb bit kept
  EXPECT_EQ(info.functions[1].size, 0x10u);

  const std::string text = ruq::formatModuleText(info, "m.ruq", false);
  // The call sites are the sum of the column, 2 + 1 + 2 = 5. An import used from both ARM and
  // Thumb code gets one row with the kinds joined.
  EXPECT_NE(text.find("imports        3 names, 5 call sites\n"
                      "  slot  sites  kind             name\n"
                      "  -     2      arm+thumb        loadLevel  [not exported by this host]\n"
                      "  315   1      arm              ruqDebugTraceLine\n"
                      "  -     2      thumb            glDrawTheThing  [not exported by this host]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\ncall sites\n"), std::string::npos);
  const std::string sites = ruq::formatModuleText(info, "m.ruq", false, true);
  // Site 0x12 less the function's start at 0x0C gives +0x6.
  EXPECT_NE(sites.find("thumb     0x00000012  -     glDrawTheThing  [not exported by this host]  in drawFrame+0x6\n"),
            std::string::npos)
      << sites;
  EXPECT_NE(sites.find("arm       0x00000004  315   ruqDebugTraceLine  in _start+0x4\n"), std::string::npos);
  EXPECT_NE(ruq::formatModuleJson(info, "m.ruq").find("\"function\": \"drawFrame+0xA\""), std::string::npos);

  // Bare numbers are read as hexadecimal with or without 0x, so "1A" is 0x1A. In the illegal
  // instruction line the distance from the load address counts, 0x40a0 - 0x408a = 0x16, and not
  // the first address given. An empty where means that no function covers the offset; nine
  // hexadecimal digits do not fit 32 bits and must be refused.
  struct Case {
    const char* given;
    bool parses;
    uint32_t offset;
    const char* where;
  } cases[] = {
      {"0x0", true, 0x0, "_start+0x0"},
      {"8", true, 0x8, "_start+0x8"},
      {"0xc", true, 0xC, "drawFrame+0x0"},
      {"1A", true, 0x1A, "drawFrame+0xE"},
      {"0x1c", true, 0x1C, ""},  // past the last function
      {"App caused an illegal instruction (4) at 0x40a0 which is 0x16 bytes from its load address 0x408a "
       "(current ruq function address is (nil))",
       true, 0x16, "drawFrame+0xA"},
      // The host's location lines, and any line naming a place the same way.
      {"In the module: m.ruq+0x1a (drawFrame+0xe)", true, 0x1A, "drawFrame+0xE"},
      {"  called from m.ruq+0x8 (_start+0x8), 3 times", true, 0x8, "_start+0x8"},
      {"The application has not yielded for 5 seconds: it is at m.ruq+0xc (drawFrame+0x0)", true, 0xC,
       "drawFrame+0x0"},
      // The first place of a whole report: the memory line names data.
      {"sighandler: 11 0x1 0x2\nMemory exception (11) attempting to access: 0x00000000\nBacktrace:\n"
       "frame 0: zolvane(+0x10) [0x10]\nIn the module: m.ruq+0x4 (_start+0x4)\n  called from m.ruq+0x14",
       true, 0x4, "_start+0x4"},
      {"Memory exception (11) attempting to access: 0x00000000", false, 0, ""},
      {"m.ruq+0x", false, 0, ""},
      {"main", false, 0, ""},
      {"0x123456789", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Preset to a value that no case expects, so a parser that returns true without storing an
    // offset is caught.
    uint32_t offset = 0xFFFFFFFF;
    ASSERT_EQ(ruq::parseCrashAddress(c.given, &offset), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(ruq::functionAndOffset(info, offset), c.where);
  }
  EXPECT_NE(ruq::formatAddress(info, "m.ruq", 0x40).find("outside the module's image"), std::string::npos);

  // A whole report gives every place in order; a memory line alone is
  // explained, never taken for a code offset.
  std::vector<ruq::CrashAddress> places;
  std::vector<std::string> notes;
  // The guarded address 0x40010ff0 must not turn up among the places, and since code places were
  // found no note is needed.
  ASSERT_TRUE(ruq::parseCrashText("Memory exception (11) attempting to access 0x40010ff0 which in or around "
                                  "guarded region 'Stack'\nIn the module: m.ruq+0x1a (drawFrame+0xe)\n"
                                  "  called from m.ruq+0x8 (_start+0x8)\n",
                                  &places, &notes));
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].offset, 0x1Au);
  EXPECT_EQ(places[0].module, "m.ruq");
  EXPECT_EQ(places[1].offset, 0x8u);
  EXPECT_TRUE(notes.empty());
  ASSERT_TRUE(ruq::parseCrashText("Heap check: the block of 12 bytes allocated at m.ruq+0x4 (_start+0x4), called "
                                  "from m.ruq+0x1a (drawFrame+0xe) was written past its end",
                                  &places, &notes));
  // Still two, although the vector already held two places from the previous call: results are
  // replaced, not appended. Both places come from one line, in the order they are written.
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].offset, 0x4u);
  EXPECT_EQ(places[1].offset, 0x1Au);
  ASSERT_TRUE(ruq::parseCrashText("Memory exception (11) attempting to access: 0x00000000", &places, &notes));
  EXPECT_TRUE(places.empty());
  ASSERT_EQ(notes.size(), 1u);
  // The note has to point the reader to the report line that does hold a code place.
  EXPECT_NE(notes[0].find("In the module:"), std::string::npos);

  // Without the names the sites are still counted, and --addr says why it
  // cannot name a function.
  options.functionNames = false;
  // Reads into the info that still holds two functions from the first file, so the empty list
  // below also shows that readModule clears old results.
  ASSERT_TRUE(ruq::readModule(pack("two.elf", options).file, &info, &error)) << error;
  EXPECT_TRUE(info.functions.empty());
  EXPECT_NE(ruq::formatAddress(info, "m.ruq", 0x4).find("carries no function names"), std::string::npos);
}

}  // namespace
