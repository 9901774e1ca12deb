/*
 * Builds module streams, loads them from memory or from temporary files, plain or compressed, and
 * checks the descriptor, the patched image words and the messages shown. The fixture directs
 * messages to a recorder and builds the export table before a load, because imports are resolved
 * against it. Patched words are compared with the addresses where the image, data block and import
 * entries came to lie, since these differ from run to run. Tests set shared state in core, loader
 * and the export table before loading, so the order of steps matters. On ARM the linked code is
 * also executed.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <lzma.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <ruq/errors.h>

#include "config/config.h"
#include "config/reader.h"
#include "core/device.h"
#include "core/fibre.h"
#include "core/state.h"
#include "core/thunk.h"
#include "core/yield.h"
#include "loader/app.h"
#include "diag/message.h"
#include "fs/fs.h"
#include "loader/exports.h"
#include "loader/link.h"
#include "loader/module.h"
#include "loader/records.h"
#include "loader/run_queue.h"
#include "module_builder.h"

namespace {

using testmodule::Bytes;
using testmodule::Module;

// Equals the builder's default link base. A word that holds BASE + n before loading must hold the
// address of image offset n after relocation.
constexpr uint32_t BASE = 0x10000;

std::vector<std::string> shown;
// Stands in for the message display. It answers "continue", so a warning does not end the load,
// and it keeps the text so that tests can count and compare messages.
int record(const char* text, int) {
  shown.push_back(text);
  return ANSWER_CONTINUE;
}

// Takes an offset in the undivided image and finds the word where it was placed. With code size
// 0x20, offset 0x1C is read from the image and offset 0x24 from the data block at 4. A code size
// of 0 means the image was not split.
uint32_t imageWord(const ModuleDescriptor* module, uint32_t offset) {
  const uint8_t* p = module->codeSize == 0 || offset < module->codeSize
                         ? module->image + offset
                         : module->dataBlock + (offset - module->codeSize);
  return readLe32(p);
}

// The address an ARM B/BL/BLX at `site` goes to.
uint32_t armBranchTarget(uint32_t word, uint32_t site) {
  // The left shift drops the condition and opcode and brings the sign to the top. The unlinked
  // branch 0xEBFFFFFE becomes 0xFFFFFE00 and then -8, which cancels the 8 bytes that pc reads
  // ahead, so it points at itself.
  int32_t imm = int32_t(word << 8) >> 6;  // sign-extended imm24 * 4
  uint32_t target = site + 8 + uint32_t(imm);
  // BLX with an immediate is known by its top seven bits. Its bit 24 adds a halfword to the
  // target, and bit 0 is set here so that the result can be compared with the address of a Thumb
  // function.
  if ((word >> 25) == 0x7D) target |= 1 | ((word >> 23) & 2);  // BLX: Thumb, H bit
  return target;
}

// The three compressed forms a module file may take.
Bytes deflated(const Bytes& input, int windowBits) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Deflate is called once with Z_FINISH and has to end the stream in that call, so the output
  // needs room for the worst case from the start. The real length replaces it afterwards.
  Bytes out(deflateBound(&z, uLong(input.size())) + 64);
  z.next_in = const_cast<uint8_t*>(input.data());
  z.avail_in = uInt(input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes the old .lzma format. Its header has 5 bytes of properties and dictionary size, then the
// unpacked size as 8 little-endian bytes at offset 5, which is the field replaced after encoding.
Bytes lzmaAlone(const Bytes& input) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
  // One call must take the whole output. The fixed 4096 bytes cover the header and end marker of
  // small inputs, the extra half covers data that does not compress.
  Bytes out(input.size() + input.size() / 2 + 4096);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(stream.total_out);
  lzma_end(&stream);
  // The encoder writes the size as unknown; the detector wants it known.
  for (int i = 0; i < 8; i++) out[5 + i] = uint8_t(uint64_t(input.size()) >> (8 * i));
  return out;
}

std::string writeTemporary(const Bytes& bytes) {
  // mkstemp replaces the X characters in place, so the path must be a writable array. The file
  // stays on disk after closing, and the caller unlinks it.
  char path[] = "/tmp/zv-module-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  return path;
}

// Settings as a configuration text gives them.
void configure(const std::string& text) {
  ConfigFile* file = configFileOpenMemory(text.data(), uint32_t(text.size()));
  // A failed ASSERT leaves this helper but not the test that called it. The settings must be in
  // place before the load or message they are meant to influence.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(configParseStream(file, "WEBOS", "Phone", 1000, "test"), 0);
  configFileClose(file);
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    shown.clear();
    errorSetPresenter(record);
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CONFIG | SW_FILE), 0);  // the device overrides read "not set"
    // Imports are resolved and import entries are filled from this table, so it must exist before
    // a load. Tests that replace a function in it do so after this point and before loading.
    exportTableBuild();
    ASSERT_NE(exportTable.functions, nullptr);
  }
  // Undoes what outlives a single test: the table, the devices, the recorder, a pending quit
  // request, which would end the next load, and the progress callback.
  void TearDown() override {
    exportTableFree();
    devicesStop(DEVICES_ALL);
    errorSetPresenter(nullptr);
    core.quitRequest = 0;
    loader.loadProgress = nullptr;
  }

  // A module that calls ruqFileGetError, holds its address and a pointer
  // into itself.
  static Module typicalModule() {
    Module module;
    // The branch still points at itself, as an assembler leaves it for an external symbol. The
    // import record for site 0x00 makes the loader replace its target.
    module.word(0x00, 0xEBFFFFFE);  // bl ruqFileGetError
    module.word(0x10, BASE + 0x20);  // .word entry
    module.word(0x14, 0);            // .word ruqFileGetError
    // The words above have grown the image to 0x18 bytes, so the fill covers 0x18 to 0x3F. With an
    // image size of 0x80, the loader has to supply 0x40 to 0x7F itself.
    module.image.resize(0x40, 0x5A);
    module.imageSize = 0x80;
    module.entryOffset = 0x20;
    module.add(testmodule::symbolNames({"ruqFileGetError"}));
    module.add(testmodule::imports(2, {{0x00, 0}}));
    module.add(testmodule::imports(4, {{0x14, 0}}));
    module.add(testmodule::relocations({0x10}));
    return module;
  }
};

TEST_F(Loader, PlacesRelocatesAndLinksAModule) {
  // The count is compared with later values instead of zero, so records that were alive before
  // this test do not disturb it.
  int32_t records = loaderInternalLive();
  ModuleDescriptor* module = testmodule::load(typicalModule().bytes());
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_STREQ(module->path, "test.ruq");
  EXPECT_EQ(core.moduleMajor, 4);
  EXPECT_EQ(core.moduleMinor, 25);
  EXPECT_EQ(loader.lastImageSize, 0x80u);

  uint32_t image = moduleAddress(module->image);
  uint32_t function = moduleAddress(reinterpret_cast<HostFunction>(ruqFileGetError));
  // The file holds BASE + 0x20, and relocation moves it by the distance between the link base and
  // the place where the image was put.
  EXPECT_EQ(imageWord(module, 0x10), image + 0x20);
  EXPECT_EQ(imageWord(module, 0x14), function);
  EXPECT_EQ(moduleEntry(module), uintptr_t(module->image) + 0x20);

  // The import entries follow the image; ARMv5 without switching, 8 bytes each.
  ASSERT_EQ(module->importEntries, module->image + 0x80);
  ASSERT_EQ(module->importEntrySize, 8u);
  for (int s = 0; s < EXPORT_COUNT; s++) {
    const uint8_t* entry = module->importEntries + 8 * s;
    // This word is ldr pc, [pc, #-4]. As pc reads 8 bytes ahead, it loads the word at entry + 4,
    // so a jump to the entry continues in the host function whose address is stored there.
    ASSERT_EQ(readLe32(entry), 0xE51FF004u) << s;
    ASSERT_EQ(readLe32(entry + 4), moduleAddress(exportTable.functions[s])) << s;
  }

  // The call goes to the function itself or to its entry.
  uint32_t target = armBranchTarget(imageWord(module, 0x00), image);
  // The table index of ruqFileGetError is 352, so its entry starts 2816 bytes into the area. An
  // ARM branch reaches about 32 MB either way, so whether the function can be called directly
  // depends on where it was mapped.
  uint32_t entry = moduleAddress(module->importEntries) + 8 * 352;
  EXPECT_TRUE(target == function || target == entry) << std::hex << target;

  // The image beyond the file image is zero.
  for (uint32_t offset = 0x40; offset < 0x80; offset += 4) EXPECT_EQ(imageWord(module, offset), 0u);
  // Only the descriptor outlives the load.
  EXPECT_EQ(loaderInternalLive(), records + 1);
  moduleRelease(module);
  EXPECT_EQ(loaderInternalLive(), records);
}

// With a code size of 0x20, link addresses from BASE + 0x20 on belong to the data block. Each
// relocated word must therefore be moved by the distance of the part it points into, not of the
// part it lies in.
TEST_F(Loader, ACodeSizePutsTheRestOfTheImageInADataBlock) {
  Module module;
  module.codeSize = 0x20;
  // The fill comes before the words here, so they overwrite it and the bytes between them stay
  // 0x5A. The checks at 0x1C and 0x3C rely on that.
  module.image.resize(0x40, 0x5A);
  module.imageSize = 0x80;
  module.word(0x08, BASE + 0x30);  // code pointing into data
  module.word(0x24, BASE + 0x04);  // data pointing into code
  module.word(0x28, BASE + 0x20);  // the first data byte
  module.word(0x2C, 0);            // .word ruqFileGetError, in data
  module.add(testmodule::relocations({0x08, 0x24, 0x28}));
  module.add(testmodule::symbolNames({"ruqFileGetError"}));
  module.add(testmodule::imports(4, {{0x2C, 0}}));
  ModuleDescriptor* loaded = testmodule::load(module.bytes());
  ASSERT_NE(loaded, nullptr) << shown.at(0);
  EXPECT_EQ(loaded->codeSize, 0x20u);
  // The entries follow the code part alone, at 0x20, although the whole image takes 0x80 bytes.
  EXPECT_EQ(loaded->importEntries, loaded->image + 0x20);
  ASSERT_NE(loaded->dataBlock, nullptr);
  uint32_t code = moduleAddress(loaded->image), data = moduleAddress(loaded->dataBlock);
  // BASE + 0x30 lies 0x10 past the split, so it becomes data + 0x10. The word at 0x24 goes the
  // other way, from data to code + 0x04.
  EXPECT_EQ(imageWord(loaded, 0x08), data + 0x10);
  EXPECT_EQ(imageWord(loaded, 0x24), code + 0x04);
  // The split itself is the boundary case: an offset equal to the code size already counts as
  // data. Treated as code, it would give the address of the first import entry.
  EXPECT_EQ(imageWord(loaded, 0x28), data + 0x00);
  EXPECT_EQ(imageWord(loaded, 0x2C), moduleAddress(reinterpret_cast<HostFunction>(ruqFileGetError)));
  EXPECT_EQ(imageWord(loaded, 0x1C), 0x5A5A5A5Au);  // the file image is split at the code size
  EXPECT_EQ(imageWord(loaded, 0x3C), 0x5A5A5A5Au);
  // The zero-filled tail lies in the data block, which the allocator handed
  // over uninitialised.
  for (uint32_t offset = 0x40; offset < 0x80; offset += 4) EXPECT_EQ(imageWord(loaded, offset), 0u);
  moduleRelease(loaded);
}

// Entries at an odd address fault when they are written (SIGBUS on ARM) and
// would be executed misaligned.
TEST_F(Loader, OddImageAndCodeSizesPutTheImportEntriesOnAWordBoundary) {
  // The area starts at the end of the code, rounded up to 4: 0x81 and 0x83 both give 0x84. When a
  // code size is set, it decides instead of the image size, so 0x41 gives 0x44 in an image of 0x80
  // bytes.
  struct Case {
    const char* what;
    uint32_t imageSize, codeSize, areaOffset;
  } cases[] = {
      {"image size 0x81", 0x81, 0, 0x84},
      {"image size 0x83", 0x83, 0, 0x84},
      {"code size 0x41", 0x80, 0x41, 0x44},
      {"code size 0x42", 0x80, 0x42, 0x44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Module module = typicalModule();
    module.imageSize = c.imageSize;
    module.codeSize = c.codeSize;
    ModuleDescriptor* loaded = testmodule::load(module.bytes());
    ASSERT_NE(loaded, nullptr) << shown.at(0);
    // The area must begin at the rounded offset and the address itself must be divisible by 4,
    // which also requires the image to start on a word boundary.
    EXPECT_EQ(loaded->importEntries, loaded->image + c.areaOffset);
    EXPECT_EQ(uintptr_t(loaded->importEntries) % 4, 0u);
    for (int s = 0; s < EXPORT_COUNT; s++)
      ASSERT_EQ(readLe32(loaded->importEntries + 8 * s + 4), moduleAddress(exportTable.functions[s]));
    // The import is linked to the function or to its entry where it now lies.
    uint32_t image = moduleAddress(loaded->image);
    // Moving the area moves the entries, so the branch is decoded again for each size to show that
    // linking used the rounded position.
    uint32_t target = armBranchTarget(imageWord(loaded, 0x00), image);
    uint32_t function = moduleAddress(reinterpret_cast<HostFunction>(ruqFileGetError));
    EXPECT_TRUE(target == function || target == moduleAddress(loaded->importEntries) + 8 * 352)
        << std::hex << target;
    moduleRelease(loaded);
  }
}

TEST_F(Loader, TheEntryPointMustBeCodeOfTheModule) {
  // Bit 0 of an entry offset selects Thumb and is not part of the position. 0x7F means the
  // halfword at 0x7E, the last one in 0x80 bytes, while 0x81 means 0x80, which is already outside.
  // ARM entries need a multiple of 4, so 0x02 is refused although it lies inside.
  struct Case {
    const char* what;
    uint32_t entry, codeSize;
    const char* problem;  // null: the module loads
  } cases[] = {
      {"ARM entry at the start", 0x00, 0, nullptr},
      {"ARM entry at the last word", 0x7C, 0, nullptr},
      {"Thumb entry", 0x21, 0, nullptr},
      {"Thumb entry at the last halfword", 0x7F, 0, nullptr},
      {"far outside", 0xFFFFFF00, 0,
       "the entry point (offset 0xFFFFFF00) lies outside the module's code (0x80 bytes)"},
      {"on the import entries", 0x80 + 16, 0,
       "the entry point (offset 0x90) lies outside the module's code (0x80 bytes)"},
      {"in the data block", 0x30, 0x20,
       "the entry point (offset 0x30) lies outside the module's code (0x20 bytes)"},
      {"Thumb entry just past the code", 0x81, 0,
       "the entry point (offset 0x81) lies outside the module's code (0x80 bytes)"},
      {"ARM entry off its word", 0x02, 0,
       "the entry point (offset 0x2) is not on a 4-byte boundary, as ARM code must be"},
  };
  int32_t records = loaderInternalLive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    Module module = typicalModule();
    // The limit is the code size when there is one, otherwise the image size. Entry 0x7C is
    // accepted although the file image ends at 0x40, and 0x30 is refused once the code ends at
    // 0x20.
    module.entryOffset = c.entry;
    module.codeSize = c.codeSize;
    ModuleDescriptor* loaded = testmodule::load(module.bytes(), "data/game.ruq");
    if (!c.problem) {
      ASSERT_NE(loaded, nullptr) << shown.at(0);
      // The Thumb bit stays in the result: entry 0x21 gives image + 0x21, which can be called as
      // it is.
      EXPECT_EQ(moduleEntry(loaded), uintptr_t(loaded->image) + c.entry);
      moduleRelease(loaded);
      continue;
    }
    EXPECT_EQ(loaded, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    // The text must begin with the general line and the path handed to load; the particular
    // problem and the advice are looked for anywhere after that.
    EXPECT_EQ(shown[0].rfind("Invalid RUQ file - incorrect data\ndata/game.ruq: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(c.problem), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("build the module again"), std::string::npos) << shown[0];
    EXPECT_EQ(loaderInternalLive(), records);
  }
}

TEST_F(Loader, HeaderExtensionLengths) {
  // With length 6, the builder writes only the bytes 20 00 of 0x00010020, so the code size must
  // come out as 0x20, with the absent upper half taken as zero. With length 12, the 4 bytes beyond
  // the known fields are skipped and the kept length is 8.
  struct Case {
    uint32_t length, written, codeSize, kept;
  } cases[] = {
      {4, 0x20, 0, 4},             // no code size field
      {6, 0x00010020, 0x20, 6},    // two bytes of it
      {8, 0x20, 0x20, 8},
      {12, 0x20, 0x20, 8},         // the rest is padding before the configuration
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Module module;
    module.extensionLength = c.length;
    module.codeSize = c.written;
    module.image.resize(0x40, 0x11);
    ModuleDescriptor* loaded = testmodule::load(module.bytes());
    ASSERT_NE(loaded, nullptr) << shown.at(0);
    EXPECT_EQ(loaded->codeSize, c.codeSize);
    EXPECT_EQ(loaded->extensionLength, c.kept);
    // The last word shows that the image was read from the right stream position. In the cases
    // with a code size it lies in the data block, at 0x3C - 0x20 = 0x1C.
    EXPECT_EQ(imageWord(loaded, 0x3C), 0x11111111u);
    moduleRelease(loaded);
  }
}

TEST_F(Loader, ModulesBefore4_10HaveNoExtension) {
  Module module;
  module.version = 0x00040900;  // 4.9.0
  module.padding = 8;           // what a 4.10 reader would take for the extension
  module.image.resize(0x20, 0x22);
  Bytes bytes = module.bytes();
  // These two words would pass for an extension of length 8 with a code size of 0x10. A loader
  // that looked at them without regard to the version would split the image and report 0x10
  // instead of 0.
  writeLe32(bytes.data() + 64, 8);
  writeLe32(bytes.data() + 68, 0x10);
  ModuleDescriptor* loaded = testmodule::load(bytes);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->codeSize, 0u);
  moduleRelease(loaded);
}

TEST_F(Loader, VersionWarningsDoNotStopTheLoad) {
  const char* const prefix = "Game RUQ version ";
  // Major, minor and patch take one byte each: 0x00041A00 is 4.26.0. A higher patch number such as
  // 0x000419FF brings no warning; a higher minor number or another major number does.
  struct Case {
    uint32_t version;
    const char* warning;
  } cases[] = {
      {0x00041900, nullptr},
      {0x000419FF, nullptr},
      {0x00041A00,
       "Game RUQ version 4.26.0 is incompatible with loader RUQ version 4.25.1\n(Game minor version "
       "number is greater)\nThere may be unexpected behaviour\n"},
      {0x00050000,
       "Game RUQ version 5.0.0 is incompatible with loader RUQ version 4.25.1\n(Major versions are "
       "different)\nThere may be unexpected behaviour\n"},
      {0x00030102, "Game RUQ version 3.1.2 is incompatible with loader RUQ version 4.25.1\n(Major "
                   "versions are different)\nThere may be unexpected behaviour\n"},
      {0x00010200, nullptr},  // major 1 is never checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version);
    shown.clear();
    Module module;
    module.version = c.version;
    module.image.resize(0x10);
    ModuleDescriptor* loaded = testmodule::load(module.bytes());
    // The module must load whether or not there is a warning, because the recorder answers
    // "continue".
    EXPECT_NE(loaded, nullptr);
    if (c.warning) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], c.warning);
    } else {
      for (const std::string& text : shown) EXPECT_NE(text.rfind(prefix, 0), 0u) << text;
      EXPECT_TRUE(shown.empty());
    }
    moduleRelease(loaded);
  }
}

TEST_F(Loader, IgnoreVersionMismatchFileSilencesTheVersionCheck) {
  char folder[] = "/tmp/zv-loader-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The working directory belongs to the whole process, so the earlier one is kept and restored
  // for the tests that follow.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  ASSERT_EQ(driveMapRam(folder), 0);  // the data folder, as the run sequence maps it
  FILE* marker = fopen("ignore_version_mismatch", "w");
  ASSERT_NE(marker, nullptr);
  fclose(marker);

  Module module;
  // Without the marker file, version 5.0.0 would bring the message about different major versions.
  module.version = 0x00050000;
  module.image.resize(0x10);
  ModuleDescriptor* loaded = testmodule::load(module.bytes());
  EXPECT_NE(loaded, nullptr);
  EXPECT_TRUE(shown.empty());
  moduleRelease(loaded);

  // The folder can be removed only when it is empty, so the marker goes first.
  unlink("ignore_version_mismatch");
  ASSERT_EQ(chdir(previous), 0);
  rmdir(folder);
}

TEST_F(Loader, PermitNewerGameVersionSilencesTheVersionCheck) {
  configure("[RUQ]\nPermitNewerGameVersion = 1\n");
  Module module;
  // Version 4.26.0 would bring a warning of its own. With the setting on, the architecture message
  // must be the only one, which shows that the setting covers the version alone.
  module.version = 0x00041A00;
  module.architecture = 6;  // the architecture check still runs
  module.image.resize(0x10);
  ModuleDescriptor* loaded = testmodule::load(module.bytes());
  EXPECT_NE(loaded, nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Architecture ARM6K", 0), 0u) << shown[0];
  moduleRelease(loaded);
}

TEST_F(Loader, ModuleBuiltFor) {
  ModuleDescriptor module = {};
  // The test is "at least 4.8", with the major number compared first: 5.0 counts although its
  // minor number is smaller than 8. The old-format 0x1005 does not count, and neither does a null
  // module.
  struct Case {
    uint32_t version;
    int builtFor48;
  } cases[] = {{0x00040800, 1}, {0x00041901, 1}, {0x00050000, 1}, {0x00040700, 0}, {0x1005, 0}};
  for (const Case& c : cases) {
    module.header.version = c.version;
    EXPECT_EQ(moduleBuiltFor(&module, 4, 8), c.builtFor48) << std::hex << c.version;
  }
  EXPECT_EQ(moduleBuiltFor(nullptr, 4, 8), 0);
}

TEST_F(Loader, OldFormatVersions) {
  // Old versions keep the major number from bit 12 up and the minor number in the low byte, so
  // 0x1005 is 1.5. This differs from the one byte per number of the new format.
  struct Case {
    uint32_t version;
    bool loads;
    uint32_t linkedAt;  // where the relocated word's link-time address counts from
  } cases[] = {
      {0x1000, true, 0x8000},  // 1.0
      {0x1004, true, 0x8000},  // 1.4: always linked at 0x8000
      {0x1005, true, BASE},    // 1.5: its header's link base
      {0x1006, false, 0},
      {0x2000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version);
    shown.clear();
    Module module;
    module.version = c.version;
    module.linkBase = BASE;
    // The header states 0x10000 in each case. For 1.4 the word is 0x8008, so a loader that
    // subtracted the header's base would end up 0x8000 below the expected address.
    module.word(0x00, (c.loads ? c.linkedAt : 0) + 0x08);
    module.add(testmodule::relocations({0x00}));
    ModuleDescriptor* loaded = testmodule::load(module.bytes());
    if (c.loads) {
      ASSERT_NE(loaded, nullptr);
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(imageWord(loaded, 0), moduleAddress(loaded->image) + 0x08);
      // An old module that loads leaves both numbers at 0; the refused ones record their own
      // version, as the other branch checks.
      EXPECT_EQ(core.moduleMajor, 0);
      EXPECT_EQ(core.moduleMinor, 0);
    } else {
      EXPECT_EQ(loaded, nullptr);
      ASSERT_EQ(shown.size(), 1u);
      char expected[128];
      snprintf(expected, sizeof expected,
               "Application built for RUQ version %u.%u, which is not compatible with current "
               "version 1.5",
               c.version >> 12, c.version & 0xFF);
      EXPECT_EQ(shown[0], expected);
      EXPECT_EQ(core.moduleMajor, c.version >> 12);
      EXPECT_EQ(core.moduleMinor, c.version & 0xFF);
    }
    moduleRelease(loaded);
  }
}

TEST_F(Loader, ArchitectureAndFpuWarnings) {
  // A device value of -1 means no override, which makes the device ARM6. An architecture of its
  // own kind or an older one passes; the FPU message needs both a module that wants an FPU and an
  // override of 0.
  struct Case {
    uint8_t architecture, needsFpu;
    int32_t deviceArchitecture, deviceFpu;
    const char* warning;
  } cases[] = {
      {1, 0, -1, -1, nullptr},  // ARM4 code on the default ARM6 device
      {5, 0, -1, -1, nullptr},
      {6, 0, -1, -1,
       "Architecture ARM6K used by this application is not compatible with this device's "
       "architecture(ARM6). This application is likely to crash."},
      {12, 0, 8, -1,
       "Architecture ARM7 used by this application is not compatible with this device's "
       "architecture(ARM6Z). This application is likely to crash."},
      {9, 0, 9, -1, nullptr},  // X86 on X86
      {20, 1, -1, 0, "Unknown processor architecture 20 in game binary"},  // and no FPU check
      {5, 1, -1, 0,
       "This application was build to run on devices with floating point units.  This "
       "application is likely to crash"},
      {5, 1, -1, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.architecture));
    shown.clear();
    // Both overrides are written for each case, before the load that reads them, so a value from
    // the preceding row cannot carry over.
    core.archOverride = c.deviceArchitecture;
    core.fpOverride = c.deviceFpu;
    Module module;
    module.architecture = c.architecture;
    module.needsFpu = c.needsFpu;
    module.image.resize(0x10);
    ModuleDescriptor* loaded = testmodule::load(module.bytes());
    EXPECT_NE(loaded, nullptr);
    if (c.warning) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], c.warning);
    } else {
      EXPECT_TRUE(shown.empty()) << shown[0];
    }
    EXPECT_EQ(core.moduleArchitecture, c.architecture);
    moduleRelease(loaded);
  }
}

TEST_F(Loader, ArmV4DevicesGetThumbStubEntries) {
  core.archOverride = 0;  // ARM4T
  Module module = typicalModule();
  ModuleDescriptor* loaded = testmodule::load(module.bytes());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->importEntrySize, 16u);
  const uint8_t* entry = loaded->importEntries + 16 * 352;
  // Read as two halfwords, this is bx pc followed by a no-operation. Thumb callers enter here, and
  // since pc reads 4 bytes ahead, they continue in ARM state at entry + 4. ARM callers start there
  // directly, which explains the + 4 below.
  EXPECT_EQ(readLe32(entry), 0x46C04778u);
  // The absolute import holds ARM entry + 4.
  EXPECT_EQ(imageWord(loaded, 0x14), moduleAddress(entry) + 4);
  moduleRelease(loaded);
}

TEST_F(Loader, ReadsPastPaddingAndConfigurationAndTrailingBlocks) {
  Module module = typicalModule();
  // An odd amount of padding shows that the loader goes by the configuration offset in the header
  // and does not expect it to be aligned or to follow directly.
  module.padding = 13;
  module.config = "[RUQ]\nMemSize=1\n";
  module.trailing1 = Bytes(5, 0x77);
  module.trailing2 = Bytes(70000, 0x66);
  ModuleDescriptor* loaded = testmodule::load(module.bytes());
  ASSERT_NE(loaded, nullptr) << shown.at(0);
  EXPECT_EQ(imageWord(loaded, 0x10), moduleAddress(loaded->image) + 0x20);
  EXPECT_EQ(loaded->trailing[0], nullptr);  // freed when loading ended
  EXPECT_EQ(loaded->sectionBuffer, nullptr);
  moduleRelease(loaded);

  // A stream cut inside trailing block 2 is a read failure.
  Bytes bytes = module.bytes();
  // The second block comes last, so the image and sections are complete and just one byte of the
  // block is absent. The load must still fail, which shows that the blocks are read to their full
  // length.
  bytes.resize(bytes.size() - 1);
  EXPECT_EQ(testmodule::load(bytes), nullptr);
  EXPECT_EQ(shown.back(), "Invalid RUQ file - read failed");
}

TEST_F(Loader, FailuresAreReportedAndLeaveNothingBehind) {
  Bytes good = typicalModule().bytes();
  // The cases hold finished bytes, because damage such as a wrong magic or a cut stream cannot be
  // expressed through the builder's fields.
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"empty stream", Bytes{}, "Invalid RUQ file - read failed"},
      {"short header", Bytes(good.begin(), good.begin() + 40), "Invalid RUQ file - read failed"},
      {"cut in the image", Bytes(good.begin(), good.end() - 8), "Invalid RUQ file - read failed"},
      {"wrong magic", [&] { Bytes b = good; b[3] = 'X'; return b; }(), "Invalid RUQ file - incorrect data"},
      {"file image above the image size",
       [&] { Bytes b = good; writeLe32(b.data() + 0x1C, 0x20); return b; }(),
       "Invalid RUQ file - incorrect data"},
      {"unresolved import", [] {
         // The name is listed and used by an import, but the export table has no function for it.
         // The message lists the name, so a user can see what is absent.
         Module m;
         m.image.resize(8);
         m.add(testmodule::symbolNames({"ruqNoSuchFunction"}));
         m.add(testmodule::imports(2, {{0, 0}}));
         return m.bytes();
       }(), "Error loading ruq!\n Functions required by game but not defined in loader:\nruqNoSuchFunction\n"},
      {"code size above the image size", [] {
         Module m;
         // The image size is left at 0, so the header states the 0x20 bytes of the image, and a
         // split at 0x40 would lie beyond its end.
         m.codeSize = 0x40;
         m.image.resize(0x20);
         return m.bytes();
       }(), "Invalid RUQ file - incorrect data"},
  };
  int32_t records = loaderInternalLive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    EXPECT_EQ(testmodule::load(c.bytes), nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.message);
    // No load may appear to be in progress after a failure, and the record count must be back at
    // its start, whatever stage the load had reached.
    EXPECT_EQ(loader.underLoad, nullptr);
    EXPECT_EQ(loaderInternalLive(), records);
  }
}

TEST_F(Loader, AQuitRequestEndsTheLoadSilently) {
  // The request is set before the load begins. The null result alone looks like a failure, so
  // loadAborted tells the two apart. TearDown clears the request.
  core.quitRequest = 1;
  EXPECT_EQ(testmodule::load(typicalModule().bytes()), nullptr);
  EXPECT_TRUE(shown.empty());
  EXPECT_NE(loader.loadAborted, 0);
}

// The callback receives a percentage and no context, so the values have to be collected in a
// global, which the test clears first.
std::vector<int32_t> progress;
void recordProgress(int32_t percent) { progress.push_back(percent); }

TEST_F(Loader, ProgressRisesFrom0To70PieceByPiece) {
  Module module = typicalModule();
  module.image.resize(200000, 0x33);
  // The typical module states 0x80 bytes, less than the enlarged file image, and would be refused.
  // Zero makes the builder use the real size.
  module.imageSize = 0;
  progress.clear();
  loader.loadProgress = recordProgress;
  ModuleDescriptor* loaded = testmodule::load(module.bytes());
  ASSERT_NE(loaded, nullptr);
  // Header, extension length, code size, section table, then the image in
  // pieces of 32768 bytes.
  EXPECT_EQ(progress.size(), 4u + (200000 + 32767) / 32768);
  // Neighbouring values may be equal, because rounding to whole percents can give small steps the
  // same number.
  for (size_t i = 1; i < progress.size(); i++) EXPECT_LE(progress[i - 1], progress[i]);
  EXPECT_GE(progress.front(), 0);
  EXPECT_EQ(progress.back(), 70);
  moduleRelease(loaded);
}

TEST_F(Loader, LoadsFromAFileAndReportsAMissingOne) {
  std::string path = writeTemporary(typicalModule().bytes());
  ModuleDescriptor* loaded = moduleLoad(path.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->path, path.c_str());
  EXPECT_EQ(imageWord(loaded, 0x10), moduleAddress(loaded->image) + 0x20);
  moduleRelease(loaded);
  unlink(path.c_str());

  // A file that cannot be opened has its own message with the path, unlike a stream that ends too
  // early.
  EXPECT_EQ(moduleLoad("/nonexistent/game.ruq"), nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Can't open ruq file /nonexistent/game.ruq");
  moduleRelease(nullptr);
}

TEST_F(Loader, StoredZlibGzipAndLzmaFilesLoadIdentically) {
  Module module = typicalModule();
  module.image.resize(100000);
  // Varied bytes make a displaced or repeated piece visible, which a constant fill would hide. The
  // first 0x40 bytes keep the typical module's code and words.
  for (size_t i = 0x40; i < module.image.size(); i++) module.image[i] = uint8_t(i * 7 / 3);
  module.imageSize = 0;
  module.config = "[RUQ]\nStackSize = 65536\n";
  // The odd padding and the configuration make the compressed readers skip forward in the stream
  // before they come to the sections.
  module.padding = 5;
  Bytes stored = module.bytes();
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"stored", stored},
      {"zlib", deflated(stored, 15)},
      {"gzip", deflated(stored, 15 + 16)},
      {"lzma", lzmaAlone(stored)},
  };
  Bytes expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = writeTemporary(c.file);
    ModuleDescriptor* loaded = moduleLoad(path.c_str());
    // The file is removed before the checks, so a failed ASSERT does not leave it behind.
    unlink(path.c_str());
    ASSERT_NE(loaded, nullptr) << shown.at(0);
    EXPECT_TRUE(shown.empty());
    // The relocated word differs with the address; everything else is the file's.
    EXPECT_EQ(imageWord(loaded, 0x10), moduleAddress(loaded->image) + 0x20);
    // The comparison starts at 0x40 because the words at 0x00, 0x10 and 0x14 are patched with
    // addresses that vary between loads. The uncompressed file comes first and sets the expected
    // bytes for the other three.
    Bytes image(loaded->image + 0x40, loaded->image + 100000);
    if (expected.empty()) expected = image;
    EXPECT_TRUE(image == expected);
    moduleRelease(loaded);
  }
}

// Damage that still decodes to the stated sizes (stored deflate blocks carry
// the image as it is) or lies only in the checksum: the module is refused
// before any of it runs, by the check at the stream's end.
TEST_F(Loader, CompressedModulesAreReadToTheirEndAndRefusedWhenTheirCheckFails) {
  Module module = typicalModule();
  module.image.resize(20000, 0x11);
  module.imageSize = 0;
  Bytes stored = module.bytes();
  Bytes zlib = deflated(stored, 15), gzip = deflated(stored, 15 + 16), lzma = lzmaAlone(stored);
  // Level 0 puts the input into the stream without compressing it. A changed byte then still
  // unpacks to the right length, so the checksum is the one thing that can reveal it.
  auto storedBlocks = [&](int windowBits) {
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, 0, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, uLong(stored.size())) + 64);
    z.next_in = stored.data();
    z.avail_in = uInt(stored.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  // The bytes are taken by value, so the undamaged stream remains usable for other cases. XOR
  // changes the chosen bit whatever it was, so the result always differs.
  auto flip = [](Bytes bytes, size_t position) {
    bytes.at(position) ^= 0x04;
    return bytes;
  };
  Bytes zlibStored = storedBlocks(15), gzipStored = storedBlocks(15 + 16);
  Bytes lzmaShortSize = lzma;
  // Only the low byte of the size is lowered, without a borrow. This takes off one as long as that
  // byte is not 0; from 0 it would add 255.
  lzmaShortSize[5] = uint8_t(lzmaShortSize[5] - 1);
  const char* damaged = "the module's compressed data is damaged";
  // A zlib stream ends with the 4-byte Adler-32, a gzip stream with the 4-byte CRC-32 and then the
  // 4-byte length. Hence size - 8 hits the CRC and size - 1 the length. The position 5000 bytes
  // before the end lies in the 20000-byte image, which closes the module. A removed trailer counts
  // as a failed read, not as damage.
  struct Case {
    const char* what;
    Bytes file;
    const char* problem;  // null: loads
  } cases[] = {
      {"zlib", zlib, nullptr},
      {"gzip", gzip, nullptr},
      {"lzma", lzma, nullptr},
      {"zlib, a byte of the image damaged", flip(zlibStored, zlibStored.size() - 5000), damaged},
      {"zlib, the Adler-32 damaged", flip(zlib, zlib.size() - 1), damaged},
      {"gzip, a byte of the image damaged", flip(gzipStored, gzipStored.size() - 5000), damaged},
      {"gzip, the CRC-32 damaged", flip(gzip, gzip.size() - 8), damaged},
      {"gzip, the length damaged", flip(gzip, gzip.size() - 1), damaged},
      {"lzma, a size one short of its data", lzmaShortSize, damaged},
      {"gzip without its trailer", Bytes(gzip.begin(), gzip.end() - 8), "Invalid RUQ file - read failed"},
  };
  int32_t records = loaderInternalLive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    std::string path = writeTemporary(c.file);
    ModuleDescriptor* loaded = moduleLoad(path.c_str());
    unlink(path.c_str());
    if (!c.problem) {
      ASSERT_NE(loaded, nullptr) << shown.at(0);
      EXPECT_TRUE(shown.empty());
      moduleRelease(loaded);
      continue;
    }
    EXPECT_EQ(loaded, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    // This compares pointers, not texts. It works because the rows for damaged data hold the very
    // pointer stored in damaged.
    if (c.problem == damaged) {
      EXPECT_EQ(shown[0].rfind("Invalid RUQ file - incorrect data\n" + path + ": " + damaged, 0), 0u)
          << shown[0];
      EXPECT_NE(shown[0].find("Build the module again"), std::string::npos) << shown[0];
    } else {
      EXPECT_EQ(shown[0], c.problem);
    }
    EXPECT_EQ(loaderInternalLive(), records);
  }
}

// Runs without the fixture, so it has to set and remove the recorder itself and put the image size
// back to 0.
TEST(InsufficientMemory, MessageDependsOnAKnownImageSize) {
  std::vector<std::string>& texts = shown;
  texts.clear();
  errorSetPresenter(record);
  loader.lastImageSize = 0;
  showInsufficientMemory();
  // The size is given in whole kilobytes, rounded down: 308223 bytes is 1023 bytes over 300k and
  // must still read 300k.
  loader.lastImageSize = 300 * 1024 + 1023;
  showInsufficientMemory();
  errorSetPresenter(nullptr);
  loader.lastImageSize = 0;
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0],
            "Insufficient memory to start application. Not enough memory to begin loading ruq file.");
  const std::string start =
      "Insufficient memory to start application. Memory for heaps = 0k, Application size = 300k, OS "
      "reports free ram = ";
  // The free memory differs between machines, so only the text before it is compared, along with
  // the unit at the end.
  EXPECT_EQ(texts[1].compare(0, start.size(), start), 0) << texts[1];
  EXPECT_EQ(texts[1].back(), 'k');
}

TEST_F(Loader, ConfiguredInsufficientMemoryTexts) {
  configure("[RUQ]\n"
            "OutOfMemoryMessage = \"Only %dk + %dk of %dk\"\n"
            "OutOfMemoryMessage2 = \"No room at all (%s)\"\n");
  // An image size of 0 means that loading had not come far enough to know it, and this selects the
  // second message. Once it is 8192, the first one is used and shows 8k.
  loader.lastImageSize = 0;
  showInsufficientMemory();
  loader.lastImageSize = 8192;
  showInsufficientMemory();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "No room at all (%s)");  // shown as it stands
  EXPECT_EQ(shown[1].rfind("Only 0k + 8k of ", 0), 0u) << shown[1];

  // A text asking for a string would read an argument never passed: the
  // built-in text is used instead.
  configure("[RUQ]\nOutOfMemoryMessage = \"Out: %s\"\n");
  // The image size is still 8192 from above, so the built-in text must say 8k. It is reset after
  // the call, because the value would outlast the test.
  showInsufficientMemory();
  loader.lastImageSize = 0;
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].rfind("Insufficient memory to start application. Memory for heaps = 0k, "
                           "Application size = 8k",
                           0),
            0u)
      << shown[2];
}

TEST(InsufficientMemory, ConfiguredFormatMustAskForAtMostThreeIntegers) {
  // Up to three int arguments may be used. "%%" takes none, and a short is passed as an int, so
  // "%hd" is fine. A star would take an argument for the width, and "%ld" or "%lld" may read more
  // than an int.
  struct Case {
    const char* format;
    bool usable;
  } cases[] = {
      {"Heaps %dk, image %dk, free %dk", true},
      {"Not enough memory", true},
      {"%5d%% %-3i %x", true},
      {"%hd %.2d %05u", true},
      {"%d %d %d %d", false},  // a fourth argument was never passed
      {"%s", false},
      {"%n", false},
      {"%p", false},
      {"%*d", false},
      {"%ld", false},
      {"%lld", false},
      {"%1$d", false},
      {"%f", false},
      {"trailing %", false},
  };
  for (const Case& c : cases) EXPECT_EQ(outOfMemoryFormatUsable(c.format), c.usable) << c.format;
}

#if defined(__arm__)
// Code that runs: a module calling host functions by every kind of import,
// on both device classes.
extern "C" int loaderTestArmTarget() { return 41; }
// Compiled as Thumb code, so its address has bit 0 set. Together with the ARM function before it,
// this gives both kinds of target for both kinds of call.
extern "C" __attribute__((target("thumb"), noinline)) int loaderTestThumbTarget() { return 51; }

using Call = int (*)();

Module executableModule() {
  Module module;
  // The word at 0x30 is reached from 0x24 because pc reads 8 bytes ahead: 0x24 + 8 + 4. The word
  // at 0x34 has bit 0 set, and relocation must keep it, or the call would run Thumb code as ARM.
  const uint32_t arm[] = {
      0xE92D4010,  // 00 push {r4, lr}
      0xEBFFFFFE,  // 04 bl ArmTarget            (ARM import)
      0xE2800001,  // 08 add r0, r0, #1
      0xE8BD8010,  // 0c pop {r4, pc}
      0xE92D4010,  // 10 push {r4, lr}
      0xEBFFFFFE,  // 14 bl ThumbTarget          (ARM import, Thumb target)
      0xE2800001,  // 18 add r0, r0, #1
      0xE8BD8010,  // 1c pop {r4, pc}
      0xE92D4010,  // 20 push {r4, lr}
      0xE59F3004,  // 24 ldr r3, [pc, #4]        (the word at 0x30)
      0xE12FFF33,  // 28 blx r3
      0xE8BD8010,  // 2c pop {r4, pc}
      0x00000000,  // 30 .word ArmTarget         (absolute import)
      BASE + 0x41, // 34 .word thumb function    (relocation)
  };
  for (uint32_t i = 0; i < sizeof arm / 4; i++) module.word(4 * i, arm[i]);
  // The pair 0xF7FF, 0xFFFE is an unlinked Thumb call to itself: -4 against the 4 bytes that pc
  // reads ahead. The call at 0x42 does not lie on a word boundary, which a change to ARM state has
  // to take into account.
  const uint16_t thumb[] = {
      0xB510,          // 40 push {r4, lr}
      0xF7FF, 0xFFFE,  // 42 bl ArmTarget        (Thumb import, ARM target)
      0x3002,          // 46 adds r0, #2
      0xBD10,          // 48 pop {r4, pc}
      0xB510,          // 4a push {r4, lr}
      0xF7FF, 0xFFFE,  // 4c bl ThumbTarget      (Thumb import)
      0x3002,          // 50 adds r0, #2
      0xBD10,          // 52 pop {r4, pc}
  };
  // The 14 ARM words end at 0x38. Resizing to 0x54 leaves zeros up to 0x40 and gives exactly the
  // 20 bytes that the Thumb halfwords need.
  module.image.resize(0x54);
  memcpy(module.image.data() + 0x40, thumb, sizeof thumb);
  module.add(testmodule::symbolNames({"ruqDebugStub309", "ruqDebugStub319"}));
  module.add(testmodule::imports(2, {{0x04, 0}, {0x14, 1}}));
  module.add(testmodule::imports(3, {{0x42, 0}, {0x4C, 1}}));
  module.add(testmodule::imports(4, {{0x30, 0}}));
  module.add(testmodule::relocations({0x34}));
  return module;
}

TEST_F(Loader, LinkedCodeRunsOnBothDeviceClasses) {
  for (int32_t architecture : {-1, 0}) {  // ARM6 (ARMv5 class), ARM4T (ARMv4 class)
    SCOPED_TRACE(architecture);
    core.archOverride = architecture;
    // The replacements go in before the load, since linking takes the addresses from the table.
    // The names ruqDebugStub309 and ruqDebugStub319 in the module lead to these two indexes.
    exportTable.functions[309] = reinterpret_cast<HostFunction>(loaderTestArmTarget);
    exportTable.functions[319] = reinterpret_cast<HostFunction>(loaderTestThumbTarget);
    ModuleDescriptor* loaded = testmodule::load(executableModule().bytes());
    ASSERT_NE(loaded, nullptr) << shown.at(0);
    uintptr_t image = uintptr_t(loaded->image);
    // The numbers tell which path was taken: 41 comes from the ARM target and 51 from the Thumb
    // target. The ARM callers add 1, the Thumb callers add 2, and the call through the absolute
    // word adds nothing.
    EXPECT_EQ(reinterpret_cast<Call>(moduleEntry(loaded))(), 42);
    EXPECT_EQ(reinterpret_cast<Call>(image + 0x10)(), 52);
    EXPECT_EQ(reinterpret_cast<Call>(image + 0x20)(), 41);
    // The odd address makes the processor start in Thumb state at 0x40. The second Thumb function
    // begins at 0x4A and is called at 0x4B for the same reason.
    EXPECT_EQ(reinterpret_cast<Call>(image + 0x41)(), 43);
    EXPECT_EQ(reinterpret_cast<Call>(image + 0x4B)(), 53);
    EXPECT_EQ(reinterpret_cast<Call>(uintptr_t(imageWord(loaded, 0x34)))(), 43);
    moduleRelease(loaded);
  }
}

// What the host function saw of the calls the module made.
struct Recorded {
  int32_t values[4];
  int count;
  bool onHostStack[4];
};
Recorded recorded;
uintptr_t hostStackNear;

extern "C" void loaderTestRecord(int32_t value) {
  int here;
  // The arrays hold four calls, and further ones are dropped, so faulty linking cannot write past
  // them.
  if (recorded.count >= 4) return;
  // The local variable shows which stack the function runs on. The smaller address is subtracted
  // from the larger one because an unsigned difference would otherwise wrap round.
  uintptr_t distance = uintptr_t(&here) > hostStackNear ? uintptr_t(&here) - hostStackNear
                                                         : hostStackNear - uintptr_t(&here);
  recorded.onHostStack[recorded.count] = distance < 1024 * 1024;
  recorded.values[recorded.count++] = value;
}

int64_t quietNow() { return 0; }
void quietPump(int64_t) {}
void quietWait(int32_t) {}
// A clock that stands still and empty pump and wait functions let the module run without a window
// system or real delays.
const YieldPlatform quiet = {quietNow, quietPump, quietWait};

TEST_F(Loader, WithStackSwitchingEveryImportGoesThroughItsEntryAndThunk) {
  ASSERT_EQ(devicesStart(SW_CALLBACKS | SW_FIBRE), 0);
  yieldSetPlatform(&quiet);
  // The form of the import entries is decided during the load, so switching must be set up and
  // confirmed as enabled before it.
  stackSwitchSetup();
  ASSERT_EQ(stackSwitchEnabled(), 1);
  exportTable.functions[320] = reinterpret_cast<HostFunction>(loaderTestRecord);

  Module module;
  const uint32_t code[] = {
      0xE92D4010,  // 00 push {r4, lr}
      0xE3A00007,  // 04 mov r0, #7
      0xEBFFFFFE,  // 08 bl record              (ARM import)
      0xE59F3008,  // 0c ldr r3, [pc, #8]       (the word at 0x1c)
      0xE3A00009,  // 10 mov r0, #9
      0xE12FFF33,  // 14 blx r3
      0xE8BD8010,  // 18 pop {r4, pc}
      0x00000000,  // 1c .word record           (absolute import)
  };
  for (uint32_t i = 0; i < 8; i++) module.word(4 * i, code[i]);
  module.add(testmodule::symbolNames({"ruqDebugStub320"}));
  module.add(testmodule::imports(2, {{0x08, 0}}));
  module.add(testmodule::imports(4, {{0x1C, 0}}));
  ModuleDescriptor* loaded = testmodule::load(module.bytes());
  ASSERT_NE(loaded, nullptr) << shown.at(0);

  // 16-byte entries: ldr r12; ldr pc; the function; its thunk.
  ASSERT_EQ(loaded->importEntrySize, 16u);
  const uint8_t* entry = loaded->importEntries + 16 * 320;
  // Because pc reads 8 bytes ahead, the first instruction loads r12 from entry + 8, the function,
  // and the second loads pc from entry + 12, the thunk. The thunk thus starts with the function's
  // address in r12.
  EXPECT_EQ(readLe32(entry), 0xE59FC000u);
  EXPECT_EQ(readLe32(entry + 4), 0xE59FF000u);
  EXPECT_EQ(readLe32(entry + 8), moduleAddress(reinterpret_cast<HostFunction>(loaderTestRecord)));
  EXPECT_EQ(readLe32(entry + 12), moduleAddress(thunkFor(1, 0, 0, 0)));
  // Both sites are bound to the entry, never to the function.
  uint32_t image = moduleAddress(loaded->image);
  EXPECT_EQ(armBranchTarget(imageWord(loaded, 0x08), image + 0x08), moduleAddress(entry));
  EXPECT_EQ(imageWord(loaded, 0x1C), moduleAddress(entry));
  // The dynamic entry area behind the 511 entries is prepared empty.
  const uint8_t* dynamic = loaded->importEntries + 511 * 16;
  EXPECT_EQ(readLe32(dynamic), 0xE59FC000u);
  EXPECT_EQ(readLe32(dynamic + 8), 0u);

  int here;
  // Taken on the test's own stack, just before the run. The host function calls its stack the same
  // one when its local lies within 1 MB of this address.
  hostStackNear = uintptr_t(&here);
  recorded = {};
  EXPECT_EQ(moduleRun(loaded), 0);
  // One call comes from the direct branch with 7, the other through the absolute word with 9, so
  // the values also prove that the argument passed through the thunk unchanged.
  ASSERT_EQ(recorded.count, 2);
  EXPECT_EQ(recorded.values[0], 7);
  EXPECT_EQ(recorded.values[1], 9);
  EXPECT_TRUE(recorded.onHostStack[0]) << "the thunk did not switch to the host stack";
  EXPECT_TRUE(recorded.onHostStack[1]);

  moduleRelease(loaded);
  yieldSetPlatform(nullptr);
}
#endif

}  // namespace
