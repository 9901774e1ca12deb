// The configuration sources of a module, read from real files in a scratch
// data folder.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <lzma.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "diag/message.h"
#include "fs/fs.h"
#include "memory/internal.h"
#include "memory/memory_state.h"
#include "core/device_info.h"

namespace {

// Kept outside the fixture because the presenter is a plain function without access to the test
// object. SetUp clears it, so messages do not carry over from one test to the next.
std::vector<std::string> shownMessages;

// Stands in for the message display: it notes the text and answers "continue" at once, so that
// reading goes on without a user.
int recordMessage(const char* text, int) {
  shownMessages.push_back(text ? text : "");
  return ANSWER_CONTINUE;
}

// These texts are compared whole, line feeds included; a change of wording in the reader has to be
// made here as well.
const char kTwoEmbedded[] =
    "Multiple config settings found - embedded in multiple ruq files\n"
    "Remove config settings from one or more ruq files";
const char kEmbeddedAndFile[] =
    "Multiple config settings found - embedded in ruq file and in YVE file(s)\n"
    "Delete YVE files or remove config settings from ruq file";
const char kNoRuqYve[] =
    "could not find ruq.yve, either embedded or as an external file: the host's own settings ([RUQ]) keep "
    "their defaults. To set them, build them into the module (CONFIG) or put a ruq.yve beside it.";
const char kAppAndGame[] = "app.yve and game.yve both found on device.";

// Writes the lowest byte first, whatever the byte order of the host: 0x48 becomes 48 00 00 00. The
// string must already reach at + 4 bytes, as nothing is appended.
void putLittle32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = char(value >> (8 * i));
}

// A stored module file: the 64-byte header, the configuration text at
// `configOffset`, and padding up to `fileSize` bytes.
std::string moduleFile(const std::string& config, uint32_t configOffset = 0x48,
                       size_t fileSize = 2048) {
  // The buffer is first made large enough for the whole configuration, even where that goes past
  // `fileSize`, so the copy below stays within it. The resize at the end then cuts the file to the
  // size asked for.
  std::string bytes(std::max(fileSize, size_t(configOffset) + config.size()), '\0');
  memcpy(&bytes[0], "RUQM", 4);
  putLittle32(bytes, 0x04, 0x041901);
  bytes[0x0A] = 5;
  // 0x2C holds where the configuration starts and 0x30 how long it is. Tests that need a header at
  // odds with the file overwrite these two fields afterwards.
  putLittle32(bytes, 0x2C, configOffset);
  putLittle32(bytes, 0x30, uint32_t(config.size()));
  memcpy(&bytes[configOffset], config.data(), config.size());
  bytes.resize(fileSize);
  return bytes;
}

// Random bytes after the configuration keep a compressed module longer than
// the 512 bytes the reader starts with.
std::string incompressibleModule(const std::string& config) {
  std::string bytes = moduleFile(config, 0x48, 4096);
  // The fixed seed gives the same bytes, and so the same compressed sizes, on every run.
  std::mt19937 random(7);
  for (size_t i = 0x48 + config.size(); i < bytes.size(); i++) bytes[i] = char(random());
  return bytes;
}

std::string zlibOrGzip(const std::string& bytes, bool gzip) {
  z_stream stream = {};
  // Adding 16 to the 15 window bits makes zlib write a gzip wrapper instead of its own.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so a single call with Z_FINISH can complete the
  // stream; the string is cut to the bytes really written afterwards.
  std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = uInt(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// LZMA-alone with the real size in its header (the encoder writes "unknown").
std::string lzmaAlone(const std::string& bytes) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
  // Twice the input plus 1024 bytes leaves room for data that does not shrink, so one lzma_code
  // call reaches the end of the stream.
  std::string out(bytes.size() * 2 + 1024, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
  stream.avail_in = bytes.size();
  stream.next_out = reinterpret_cast<uint8_t*>(&out[0]);
  stream.avail_out = out.size();
  EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(stream.total_out);
  lzma_end(&stream);
  // The header is one properties byte, four bytes of dictionary size and then eight bytes of
  // unpacked size, lowest first. That is why the size goes to offsets 5 to 12.
  for (int i = 0; i < 8; i++) out[5 + i] = char(uint64_t(bytes.size()) >> (8 * i));
  return out;
}

class ConfigSources : public ConfigTest {
 protected:
  // Gives each test an empty folder that is both the working directory, for the relative names in
  // write(), and the data folder the reader searches.
  void SetUp() override {
    ConfigTest::SetUp();
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    const char* base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp then replaces the six X in place, so
    // `folder` holds the real name from there on.
    snprintf(folder, sizeof folder, "%s/zv-config-XXXXXX", base && *base ? base : "/tmp");
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    ASSERT_EQ(driveMapRam(folder), 0);
    shownMessages.clear();
    errorSetPresenter(recordMessage);
    // The notice about a missing ruq.yve is given once per run; without this reset only the first
    // test to cause it would see it.
    configSourcesNoticeReset();
  }

  void TearDown() override {
    errorSetPresenter(nullptr);
    // The names are relative, so the files must go before the working directory changes back, and
    // rmdir needs the folder empty. A name written twice is listed twice; its second unlink fails
    // without effect.
    for (const std::string& name : written) unlink(name.c_str());
    EXPECT_EQ(chdir(previous), 0);
    rmdir(folder);
    ConfigTest::TearDown();
  }

  void write(const std::string& name, const std::string& bytes) {
    FILE* file = fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
    written.push_back(name);
  }

  // Turns a missing key into "(none)", so tests can compare present and absent settings in the
  // same way.
  static std::string value(const char* key) {
    std::optional<std::string> found = lookup("test", key);
    return found ? *found : "(none)";
  }

  char previous[4096];
  char folder[512];
  std::vector<std::string> written;
};

TEST_F(ConfigSources, PrependAppAppendPrecedence) {
  write("ruq.yve", "[test]\nfrom = ruq\nruqOnly = 1\n");
  write("app.yve", "[test]\nfrom = app\nappOnly = 1\n");
  EXPECT_EQ(configReadSources("[test]\nfrom = prepend\nprependOnly = 1\n",
                              "[test]\nfrom = append\nappendOnly = 1\n"),
            0);
  EXPECT_EQ(value("from"), "append");
  // The shared key "from" shows who wins; the keys of their own show that the sources it overrode
  // were read too.
  for (const char* key : {"ruqOnly", "appOnly", "prependOnly", "appendOnly"}) {
    EXPECT_EQ(value(key), "1") << key;
  }
  EXPECT_TRUE(shownMessages.empty());

  restartStore();
  EXPECT_EQ(configReadSources("[test]\nfrom = prepend\n", nullptr), 0);
  EXPECT_EQ(value("from"), "app") << "app.yve comes after the prepend text";

  restartStore();
  EXPECT_EQ(configReadSources(nullptr, nullptr), 0);
  EXPECT_EQ(value("from"), "app") << "ruq.yve comes before app.yve";
}

TEST_F(ConfigSources, MissingAndDoubledFiles) {
  // The folder is still empty. A result of 1 reports that a file was not found, but reading goes
  // on, unlike the conflicts below that return 2.
  EXPECT_EQ(configReadSources(nullptr, "[test]\nfrom = append\n"), 1);
  EXPECT_EQ(shownMessages, std::vector<std::string>{kNoRuqYve});
  EXPECT_EQ(value("from"), "append") << "the append text is read even so";
  // The next module of the run has the same folder: it is not said again.
  shownMessages.clear();
  restartStore();
  EXPECT_EQ(configReadSources(nullptr, nullptr), 1);
  EXPECT_TRUE(shownMessages.empty());

  shownMessages.clear();
  restartStore();
  write("ruq.yve", "[test]\nfrom = ruq\n");
  // The missing app.yve or game.yve changes the result to 1 but shows no message, unlike a missing
  // ruq.yve.
  EXPECT_EQ(configReadSources(nullptr, nullptr), 1) << "neither app.yve nor game.yve";
  EXPECT_TRUE(shownMessages.empty());
  EXPECT_EQ(value("from"), "ruq");

  restartStore();
  write("Game.YVE", "[test]\nfrom = game\n");
  EXPECT_EQ(configReadSources(nullptr, nullptr), 0);
  EXPECT_EQ(value("from"), "game") << "names match without regard to case";

  restartStore();
  write("app.yve", "[test]\nfrom = app\n");
  // With both files present app.yve is taken and the message is shown, yet the result stays 0.
  EXPECT_EQ(configReadSources(nullptr, nullptr), 0);
  EXPECT_EQ(shownMessages, std::vector<std::string>{kAppAndGame});
  EXPECT_EQ(value("from"), "app");
}

// An allocation that already failed the user's way stops the start-up here.
TEST_F(ConfigSources, PendingOutOfMemoryReportIsFatal) {
  write("ruq.yve", "[test]\nfrom = ruq\n");
  memory.insufficient = 1;
  int result = configReadSources("[test]\nfrom = prepend\n", nullptr);
  // Cleared before the checks, so the flag set by hand does not reach the lookups or later tests.
  memoryInsufficientClear();
  EXPECT_EQ(result, 2);
  EXPECT_EQ(value("from"), "(none)");
}

TEST_F(ConfigSources, EmbeddedConfiguration) {
  write("game.ruq", moduleFile("[test]\nfrom = embedded\n"));
  // A module with an empty configuration does not count as a second embedded one; otherwise this
  // folder would be a conflict.
  write("plain.ruq", moduleFile(""));
  write("short.ruq", moduleFile("[test]\nshort = 1\n", 0x48, 300));
  write("notes.txt", moduleFile("[test]\nnotes = 1\n"));
  // The result is 0 although the folder has neither ruq.yve nor app.yve: the embedded
  // configuration takes the place of both.
  EXPECT_EQ(configReadSources("[test]\nprepended = 1\n", nullptr), 0);
  EXPECT_TRUE(shownMessages.empty());
  EXPECT_EQ(value("from"), "embedded");
  EXPECT_EQ(value("prepended"), "1");
  EXPECT_EQ(value("short"), "(none)") << "a file under 512 bytes carries no configuration";
  EXPECT_EQ(value("notes"), "(none)") << "only names with .ruq are examined";
}

TEST_F(ConfigSources, EmbeddedInCompressedModules) {
  const std::string module = incompressibleModule("[test]\nfrom = compressed\n");
  const struct {
    const char* format;
    std::string file;
  } cases[] = {
      {"stored", module},
      {"zlib", zlibOrGzip(module, false)},
      {"gzip", zlibOrGzip(module, true)},
      {"LZMA", lzmaAlone(module)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    restartStore();
    // Makes sure the packed file is well over the 512 bytes below which a module is passed over.
    ASSERT_GT(c.file.size(), 600u);
    write("game.ruq", c.file);
    EXPECT_EQ(configReadSources(nullptr, nullptr), 0);
    EXPECT_EQ(value("from"), "compressed");
    EXPECT_TRUE(shownMessages.empty());
  }
  // A module that only looks compressed is no module.
  restartStore();
  std::string broken = zlibOrGzip(module, false);
  // The two bytes of the zlib header stay intact, so the file is still recognised as compressed;
  // the inverted bytes after them make unpacking fail.
  for (size_t i = 2; i < 40; i++) broken[i] = char(~broken[i]);
  write("game.ruq", broken);
  EXPECT_EQ(configReadSources(nullptr, nullptr), 1);
  EXPECT_EQ(value("from"), "(none)");
}

TEST_F(ConfigSources, EmbeddedInAnyCaseOfName) {
  // The extension is matched in capitals and with more text after it. The offset 0x100 instead of
  // the usual 0x48 also shows that the place is taken from the header.
  write("GAME.RUQ.bak", moduleFile("[test]\nfrom = backup\n", 0x100));
  EXPECT_EQ(configReadSources(nullptr, nullptr), 0);
  EXPECT_EQ(value("from"), "backup");
}

TEST_F(ConfigSources, TwoEmbeddedConfigurationsConflict) {
  write("one.ruq", moduleFile("[test]\none = 1\n"));
  write("two.ruq", moduleFile("[test]\ntwo = 1\n"));
  EXPECT_EQ(configReadSources(nullptr, nullptr), 2);
  EXPECT_EQ(shownMessages, std::vector<std::string>{kTwoEmbedded});
  // Each is read before the next is looked for: the conflict shows only then.
  EXPECT_EQ(value("one"), "1");
  EXPECT_EQ(value("two"), "1");
}

TEST_F(ConfigSources, EmbeddedBesideAYveFileConflicts) {
  for (const char* yve : {"ruq.yve", "app.yve", "GAME.yve"}) {
    SCOPED_TRACE(yve);
    shownMessages.clear();
    restartStore();
    write("game.ruq", moduleFile("[test]\nfrom = embedded\n"));
    write(yve, "[test]\nfrom = file\n");
    EXPECT_EQ(configReadSources(nullptr, nullptr), 2);
    EXPECT_EQ(shownMessages, std::vector<std::string>{kEmbeddedAndFile});
    // Checks only that the file's text did not win; whether the embedded one was stored before the
    // conflict is left open.
    EXPECT_NE(value("from"), "file");
    // Leaves one .yve file per round, so each name has to cause the conflict by itself.
    unlink(yve);
  }
}

// Header sizes that do not fit the file are read as far as the file goes;
// sizes whose sums wrap in 32 bits are not read at all.
TEST_F(ConfigSources, EmbeddedSizesFromTheHeaderAreBounded) {
  // The configuration starts at 600 in a file of 700 bytes, so of the 100000 bytes claimed only
  // 100 can be read: the text and the zeros behind it.
  std::string partial = moduleFile("[test]\npartial = 1\n", 600, 700);
  putLittle32(partial, 0x30, 100000);
  write("partial.ruq", partial);
  std::string wrapping = moduleFile("[test]\nwrapping = 1\n");
  // 0xFFFFFFF0 + 0x100 wraps to 0xF0 in 32 bits, an end that would seem to lie inside the file. In
  // the next module 0x48 + 0xFFFFFFFF wraps to 0x47 in the same way.
  putLittle32(wrapping, 0x2C, 0xFFFFFFF0);
  putLittle32(wrapping, 0x30, 0x100);
  write("wrapping.ruq", wrapping);
  std::string huge = moduleFile("[test]\nhuge = 1\n");
  putLittle32(huge, 0x30, 0xFFFFFFFF);
  write("huge.ruq", huge);

  // With three modules in the folder, 0 also shows that the two unreadable ones do not count
  // towards a conflict.
  EXPECT_EQ(configReadSources(nullptr, nullptr), 0);
  EXPECT_EQ(value("partial"), "1");
  EXPECT_EQ(value("wrapping"), "(none)");
  EXPECT_EQ(value("huge"), "(none)");
}

// Every text's conditions see the device the host runs on.
TEST_F(ConfigSources, ConditionsSeeThisDevice) {
  char text[256];
  // The conditions are built from the device's own values, so they hold on any host. The range
  // runs from the id to the same id and matches because both ends are included.
  snprintf(text, sizeof text,
           "[test]\n{CLASS=%s}\nclass=1\n{ID=%s %u - %u}\nid=1\n{ID=%s 1, %u}\nlisted=1\n"
           "{OS=Unknown}\nos=1\n{}\n",
           ruqDeviceGetString(1), ruqDeviceGetString(0), uint32_t(ruqDeviceGetInt(2)),
           uint32_t(ruqDeviceGetInt(2)), ruqDeviceGetString(0), uint32_t(ruqDeviceGetInt(2)));
  write("ruq.yve", text);
  // An empty app.yve is enough to be found; without it the result would be 1.
  write("app.yve", "");
  EXPECT_EQ(configReadSources(nullptr, nullptr), 0);
  EXPECT_EQ(value("class"), "1");
  EXPECT_EQ(value("id"), "1");
  EXPECT_EQ(value("listed"), "1");
  EXPECT_EQ(value("os"), "(none)");
}

}  // namespace
