// ruqpack on real links: exact header fields and section bytes, every kind of
// relocation and import, the compressed forms as the host detects them, and
// the errors for what the host could not load.
#include <gtest/gtest.h>

#include <cstring>

#include "compress.h"
#include "pack.h"
#include "tool_inputs.h"

namespace {

using ruq::PackOptions;
using ruq::PackResult;
using ruq::StreamFormat;
using ruqtest::Bytes;

PackResult pack(const std::string& elf, const PackOptions& options = PackOptions()) {
  return ruq::packModule(ruqtest::loadElf(elf), options);
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t at, size_t size) {
  if (at > v.size()) return {};
  return std::vector<uint8_t>(v.begin() + at, v.begin() + std::min(v.size(), at + size));
}

// The section table imports.S gives: names in order of first use (ARM,
// Thumb, then absolute imports, each by site), the relocated words, and the
// three import sections.
std::vector<uint8_t> importsSectionTable() {
  Bytes names;
  names.u16(8).text("ruqDebugTraceLine").text("ruqDeviceGetInt").text("ruqDeviceExit").text("ruqMalloc");
  names.text("ruqTimerGetMs").text("ruqRealloc").text("ruqFree").text("ruqDeviceYield");
  Bytes table;
  table.u32(0).u32(8 + static_cast<uint32_t>(names.data.size()));
  table.data.insert(table.data.end(), names.data.begin(), names.data.end());
  table.u32(1).u32(8 + 4 + 3 * 4).u32(3).u32(0x1C).u32(0x38).u32(0x3C);
  table.u32(2).u32(8 + 4 + 4 * 6).u32(4);
  table.u16(0).u16(0x00).u16(0).u16(0).u16(0x04).u16(1).u16(0).u16(0x08).u16(2).u16(0).u16(0x0C).u16(3);
  table.u32(3).u32(8 + 4 + 2 * 6).u32(2);
  table.u16(0).u16(0x24).u16(4).u16(0).u16(0x28).u16(5);
  table.u32(4).u32(8 + 4 + 2 * 6).u32(2);
  table.u16(0).u16(0x20).u16(6).u16(0).u16(0x40).u16(7);
  return table.data;
}

TEST(Ruqpack, WritesTheHeaderAndSectionsOfALinkExactly) {
  PackResult r = pack("imports.elf");
  ASSERT_EQ(r.error, "");
  const std::vector<uint8_t> header = {
      'R',  'U',  'Q',  'M',              // magic
      0x01, 0x19, 0x04, 0x00,             // version 4.25.1
      0x00, 0x00, 0x05, 0x00,             // reserved, ARM6, no FPU
      0x00, 0x00, 0x00, 0x00,             // reserved
      0xE0, 0x00, 0x00, 0x00,             // section table: 224 bytes
      0x00, 0x00, 0x00, 0x00,             // reserved
      0x48, 0x00, 0x00, 0x00,             // file image: 72 bytes
      0x58, 0x00, 0x00, 0x00,             // image: 88 bytes (16 of .bss)
      0x00, 0x00, 0x00, 0x00,             // reserved
      0x00, 0x00, 0x00, 0x00,             // no trailing block 1
      0x00, 0x00, 0x00, 0x00,             // entry at offset 0
      0x48, 0x00, 0x00, 0x00,             // configuration right after the extension
      0x00, 0x00, 0x00, 0x00,             // ... and empty
      0x00, 0x80, 0x00, 0x00,             // linked at 0x8000
      0x00, 0x00, 0x00, 0x00,             // no trailing block 2
      0x00, 0x00, 0x00, 0x00,
      0x08, 0x00, 0x00, 0x00,             // extension length 8
      0x00, 0x00, 0x00, 0x00,             // code size 0: one block
  };
  EXPECT_EQ(slice(r.stream, 0, header.size()), header);
  EXPECT_EQ(slice(r.stream, 0x48, 224), importsSectionTable());
  ASSERT_EQ(r.stream.size(), 0x48u + 224 + 72);
  EXPECT_EQ(r.file, r.stream);  // stored

  // The image is the link's bytes, except that the Thumb BLX import site
  // is written as BL (the host makes its own BLX where one is needed).
  ruq::ElfFile elf = ruqtest::loadElf("imports.elf");
  std::vector<uint8_t> expected(72, 0);
  for (const ruq::ElfSection& s : elf.sections) {
    if ((s.flags & ruq::SHF_ALLOC) && s.type != ruq::SHT_NOBITS) {
      std::memcpy(&expected[s.address - 0x8000], elf.sectionData(s), s.size);
    }
  }
  EXPECT_EQ(ruq::read16(&expected[0x2A]) & 0xF800, 0xE800u) << "the input should hold a BLX";
  ruq::write16(&expected[0x2A], 0xF800 | (ruq::read16(&expected[0x2A]) & 0x7FF));
  EXPECT_EQ(slice(r.stream, 0x48 + 224, 72), expected);
  // The sites the host patches, as the link left them: BL, BLNE, B, BL.
  const uint8_t* image = &r.stream[0x48 + 224];
  EXPECT_EQ(image[3], 0xEB);
  EXPECT_EQ(image[7], 0x1B);
  EXPECT_EQ(image[11], 0xEA);
  EXPECT_EQ(image[15], 0xEB);
  EXPECT_EQ(ruq::read32(image + 0x20), 0u);  // absolute import
  EXPECT_EQ(ruq::read32(image + 0x3C), 0x8025u);  // relocated Thumb address
  EXPECT_EQ(ruq::read32(image + 0x44), 0u);  // weak and undefined: nothing to bind
}

TEST(Ruqpack, SplitsASiteOffsetIntoItsHighAndLowHalves) {
  PackResult r = pack("far.elf");
  ASSERT_EQ(r.error, "");
  const std::vector<uint8_t> table = {
      0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00,  // names: 1
      'r',  'u',  'q',  'F',  'r',  'e',  'e',  0x00,
      0x02, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // ARM imports: 1
      0x01, 0x00, 0x44, 0x23, 0x00, 0x00,  // site 0x00012344, name 0
  };
  EXPECT_EQ(slice(r.stream, 0x48, table.size()), table);
}

TEST(Ruqpack, TableWordsAreRelocatedImportedOrLeftAsTheyMoveWithTheImage) {
  PackResult r = pack("words.elf");
  ASSERT_EQ(r.error, "");
  // .text is 4 bytes, the code-end word takes the code part to 0x8008.
  Bytes table;
  table.u32(0).u32(8 + 2 + 16).u16(1).text("ruqDeviceGetInt");
  table.u32(1).u32(8 + 4 + 4).u32(1).u32(0x08);
  table.u32(4).u32(8 + 4 + 6).u32(1).u16(0).u16(0x0C).u16(0);
  EXPECT_EQ(slice(r.stream, 0x48, table.data.size()), table.data);
  EXPECT_EQ(ruq::read32(&r.stream[ruq::H_SECTION_TABLE_SIZE]), table.data.size());
}

TEST(Ruqpack, CodeSizeEndsTheCodeBlockAtTheFirstWritableSection) {
  PackOptions options;
  options.splitCode = true;
  PackResult r = pack("imports.elf", options);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(ruq::read32(&r.stream[0x40]), 8u);
  EXPECT_EQ(ruq::read32(&r.stream[0x44]), 0x38u);  // .data starts at 0x8038
  EXPECT_EQ(slice(r.stream, 0x48, 224), importsSectionTable());
}

TEST(Ruqpack, EmbedsTheConfigurationBetweenHeaderAndSections) {
  PackOptions options;
  const std::string text = "[RUQ]\nStackSize=65536\n";
  options.hasConfig = true;
  options.config.assign(text.begin(), text.end());
  PackResult r = pack("imports.elf", options);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(ruq::read32(&r.stream[ruq::H_CONFIG_OFFSET]), 0x48u);
  EXPECT_EQ(ruq::read32(&r.stream[ruq::H_CONFIG_SIZE]), text.size());
  EXPECT_EQ(std::string(r.stream.begin() + 0x48, r.stream.begin() + 0x48 + text.size()), text);
  EXPECT_EQ(slice(r.stream, 0x48 + text.size(), 224), importsSectionTable());
}

TEST(Ruqpack, OldFormatVersionsHaveNoHeaderExtension) {
  PackOptions options;
  ASSERT_TRUE(ruq::parseVersion("1.4", true, &options.version));
  PackResult r = pack("imports.elf", options);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(ruq::read32(&r.stream[ruq::H_VERSION]), 0x1004u);
  EXPECT_EQ(ruq::read32(&r.stream[ruq::H_CONFIG_OFFSET]), 0x40u);
  EXPECT_EQ(slice(r.stream, 0x40, 224), importsSectionTable());

  ASSERT_TRUE(ruq::parseVersion("4.9.0", false, &options.version));
  EXPECT_EQ(ruq::read32(&pack("imports.elf", options).stream[ruq::H_CONFIG_OFFSET]), 0x40u);
  ASSERT_TRUE(ruq::parseVersion("4.10.0", false, &options.version));
  EXPECT_EQ(ruq::read32(&pack("imports.elf", options).stream[ruq::H_CONFIG_OFFSET]), 0x48u);
}

TEST(Ruqpack, ArchitectureAndFpuComeFromTheBuildAttributes) {
  PackResult plain = pack("imports.elf");
  ASSERT_EQ(plain.error, "");
  EXPECT_EQ(plain.stream[ruq::H_ARCH], 5);  // ARMv6: "ARM6"
  EXPECT_EQ(plain.stream[ruq::H_NEEDS_FPU], 0);
  PackResult vfp = pack("fpu.elf");
  ASSERT_EQ(vfp.error, "");
  EXPECT_EQ(vfp.stream[ruq::H_NEEDS_FPU], 1);
  PackOptions options;
  options.architecture = ruq::parseArchitecture("arm5te");
  options.needsFpu = 0;
  PackResult overridden = pack("fpu.elf", options);
  EXPECT_EQ(overridden.stream[ruq::H_ARCH], 3);
  EXPECT_EQ(overridden.stream[ruq::H_NEEDS_FPU], 0);
}

TEST(Ruqpack, CompressedModulesAreDetectedAndReadBackAsTheHostDoes) {
  const PackResult stored = pack("far.elf");
  ASSERT_EQ(stored.error, "");
  for (StreamFormat format : {StreamFormat::ZLIB, StreamFormat::GZIP, StreamFormat::LZMA}) {
    SCOPED_TRACE(ruq::streamFormatName(format));
    PackOptions options;
    options.compression = format;
    PackResult r = pack("far.elf", options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.stream, stored.stream);
    EXPECT_LT(r.file.size(), stored.file.size());
    EXPECT_EQ(ruq::detectStreamFormat(r.file.data(), r.file.size()), format);
    StreamFormat seen;
    std::vector<uint8_t> back;
    std::string error;
    ASSERT_TRUE(ruq::decompressStream(r.file, &seen, &back, &error)) << error;
    EXPECT_EQ(back, stored.stream);
    if (format == StreamFormat::LZMA) {
      // The real size, not "unknown": the host's detection needs its upper
      // half to be 0, and the dictionary within its limit.
      uint64_t size = 0;
      for (int i = 0; i < 8; i++) size |= uint64_t(r.file[5 + i]) << (8 * i);
      EXPECT_EQ(size, stored.stream.size());
      EXPECT_LE(ruq::read32(&r.file[1]), 0x900000u);
      EXPECT_GE(ruq::read32(&r.file[1]), stored.stream.size());
    }
  }
}

TEST(Ruqpack, RefusesAStoredModuleThatLooksLikeLzma) {
  // "RUQM" then a version with revision 0: properties 0x52, dictionary
  // 0x004D5155; with architecture 0, no FPU flag and the zero reserved
  // bytes the upper size bytes are 0 as well.
  struct Case {
    const char* version;
    bool oldFormat;
    const char* arch;
    StreamFormat compression;
    bool refused;
  } cases[] = {
      {"4.25.0", false, "ARM4T", StreamFormat::STORED, true},
      {"1.0", true, "ARM4T", StreamFormat::STORED, true},
      {"4.25.0", false, "ARM4T", StreamFormat::LZMA, false},
      {"4.25.0", false, "ARM4T", StreamFormat::ZLIB, false},
      {"4.25.1", false, "ARM4T", StreamFormat::STORED, false},
      {"4.25.0", false, "ARM4", StreamFormat::STORED, false},
      {"1.5", true, "ARM4T", StreamFormat::STORED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.arch + " " + ruq::streamFormatName(c.compression));
    PackOptions options;
    ASSERT_TRUE(ruq::parseVersion(c.version, c.oldFormat, &options.version));
    options.architecture = ruq::parseArchitecture(c.arch);
    options.compression = c.compression;
    PackResult r = pack("imports.elf", options);
    if (c.refused) {
      EXPECT_NE(r.error.find("refusing to write a stored module the host would misread"), std::string::npos) << r.error;
      EXPECT_NE(r.error.find("LZMA"), std::string::npos);
      EXPECT_TRUE(r.file.empty());
    } else {
      EXPECT_EQ(r.error, "");
    }
  }
}

TEST(Ruqpack, NamesSymbolSectionAndOffsetOfWhatItCannotPack) {
  struct Case {
    const char* elf;
    bool splitCode;
    std::vector<std::string> expected;
  } cases[] = {
      {"movw.elf", false, {"R_ARM_MOVW_ABS_NC", "'value'", "section .text at offset 0x0", "cannot be redone"}},
      {"addend.elf", false, {"R_ARM_ABS32", "'ruqDeviceGetInt'", "section .data at offset 0x4", "offset of 0x4"}},
      {"unknown.elf", false, {"R_ARM_CALL", "'notAHostFunction'", "section .text at offset 0x4", "not a function of the host"}},
      {"thumbjump.elf", false, {"R_ARM_THM_JUMP24", "'ruqDeviceExit'", "section .text at offset 0x2", "only through"}},
      {"rel32.elf", false, {"R_ARM_REL32", "'ruqDeviceGetInt'", "section .text at offset 0x4", "only through"}},
      {"crossing.elf", true, {"R_ARM_REL32", "'_start'", "section .data at offset 0x4", "PC-relative"}},
      {"hardfloat.elf", false, {"VFP registers", "soft-float"}},
      {"imports.o", false, {"not a linked executable"}},
      {"stub.elf", false, {"branch stub", "__thumb_target_from_arm", "--pic-veneer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elf);
    PackOptions options;
    options.splitCode = c.splitCode;
    PackResult r = pack(c.elf, options);
    ASSERT_NE(r.error, "");
    for (const std::string& part : c.expected) EXPECT_NE(r.error.find(part), std::string::npos) << r.error;
    EXPECT_TRUE(r.file.empty());
  }
  // In one block the crossing reference is harmless; a position-independent
  // stub moves with the code.
  EXPECT_EQ(pack("crossing.elf").error, "");
  EXPECT_EQ(pack("stub_pic.elf").error, "");

  PackOptions oldSplit;
  oldSplit.splitCode = true;
  ASSERT_TRUE(ruq::parseVersion("1.4", true, &oldSplit.version));
  EXPECT_NE(pack("imports.elf", oldSplit).error.find("header extension"), std::string::npos);
}

TEST(Ruqpack, MissingImportsPassWhenAllowed) {
  PackOptions options;
  options.allowMissingImports = true;
  PackResult r = pack("unknown.elf", options);
  ASSERT_EQ(r.error, "");
  Bytes names;
  names.u32(0).u32(8 + 2 + 17 + 18).u16(2).text("notAHostFunction").text("ruqDebugTraceLine");
  EXPECT_EQ(slice(r.stream, 0x48, names.data.size()), names.data);
}

// Two objects, three uses of two missing names: the packer names them all at
// once, each use with its function and object file, not only the first.
TEST(Ruqpack, ListsEveryMissingNameWithItsFunctionAndFile) {
  std::vector<uint8_t> map;
  std::string error;
  ASSERT_TRUE(ruq::readFile(std::string(RUQ_TEST_ELF_DIR) + "/two.map", &map, &error)) << error;
  PackOptions options;
  options.linkMap.assign(map.begin(), map.end());
  PackResult r = pack("two.elf", options);
  EXPECT_TRUE(r.file.empty());
  const std::string expected =
      "2 names the module uses are not exported by the host:\n"
      "  'glDrawTheThing' is not a function of the host; used\n"
      "    in function drawFrame (two_b.o): R_ARM_THM_CALL in section .text at offset 0xE (address 0x800E)\n"
      "    in function drawFrame (two_b.o): R_ARM_THM_CALL in section .text at offset 0x12 (address 0x8012)\n"
      "  'loadLevel' is not a function of the host; used\n"
      "    in function _start (two_a.o): R_ARM_CALL in section .text at offset 0x0 (address 0x8000)\n"
      "    in function drawFrame (two_b.o): R_ARM_THM_CALL in section .text at offset 0x16 (address 0x8016)\n";
  EXPECT_EQ(r.error.substr(0, expected.size()), expected) << r.error;

  // Allowed, the same list is a warning and the module is written; without
  // the map the functions are still named.
  options.allowMissingImports = true;
  r = pack("two.elf", options);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("warning: 2 names the host does not export"), std::string::npos) << r.notes[0];
  EXPECT_NE(r.notes[0].find("in function _start (two_a.o)"), std::string::npos) << r.notes[0];
  r = pack("two.elf");
  EXPECT_NE(r.error.find("in function drawFrame: R_ARM_THM_CALL"), std::string::npos) << r.error;
}

// The host keeps setting values of at most 127 characters and drops longer
// ones silently; the packer warns about each, in every form of definition.
TEST(Ruqpack, WarnsAboutEmbeddedSettingValuesTheHostWouldDrop) {
  const std::string v127(127, 'a'), v128(128, 'b');
  const std::string text = "[Game]\n"
                           "fits = " + v127 + "\n"
                           "plain = " + v128 + "\n"
                           "commented = " + v127 + " # a comment does not count\n"
                           "quoted = \"" + v128 + "\"\n"
                           "# long = " + v128 + "\n";
  PackOptions options;
  options.hasConfig = true;
  options.config.assign(text.begin(), text.end());
  PackResult r = pack("imports.elf", options);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_NE(r.notes[0].find("line 3: the value of 'plain' is 128 characters long"), std::string::npos) << r.notes[0];
  EXPECT_NE(r.notes[1].find("line 5: the value of 'quoted' is 128 characters long"), std::string::npos) << r.notes[1];
  EXPECT_NE(r.notes[1].find("at most 127 characters"), std::string::npos);
}

}  // namespace
