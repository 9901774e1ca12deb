/*
 * Checks the way from a path as the application writes it to a host path: normalizing, the length
 * limits, the split into pieces, the drive folder, the letter case and the application folder.
 * Most tests run a table of inputs through one function and compare the resulting text exactly.
 * Refusals are checked twice, by the return value and by ruqFileGetError(). Reading the error also
 * clears it, so loops read it once before the call to drop what an earlier step left.
 */
#include <string.h>

#include <string>

#include "core/error.h"
#include "fixture.h"
#include "fs/internal.h"

namespace {

using fstest::Drives;
using fstest::makeHostDirectory;
using fstest::writeHost;

struct Case {
  const char* input;
  const char* expected;
};

// A ".." that removes the first component leaves its slash, so "a/../x" becomes "/x", while a
// leading ".." with nothing before it stays. The name in front of a colon is not a component that
// ".." can remove: "c:/../x" is unchanged.
TEST(PathNormalize, ResolvesDotsSlashesAndTrailingBlanks) {
  const Case cases[] = {
      {"a/./b", "a/b"},         {"a/.", "a"},           {"./x", "x"},
      {".", "."},               {"", "."},              {"/", "/"},
      {"a//b///c", "a/b/c"},    {"a\\b\\c", "a/b/c"},   {"a/b/../x", "a/x"},
      {"a/../x", "/x"},         {"/../x", "/x"},        {"../x", "../x"},
      {"../../x", "../../x"},   {"a/../../x", "/x"},    {"a/b/ \t\r\n", "a/b"},
      {"a/b//", "a/b"},         {"x/..", "."},          {"/x/..", "/"},
      {"rom://a/../b", "rom:///b"}, {"ram://", "ram://"}, {"RAM://./a/./b/", "RAM://a/b"},
      {"c:/../x", "c:/../x"},   {"a/.hidden", "a/.hidden"}, {"a/...b", "a/...b"},
      {"../", ".."},            {"./..", ".."},
  };
  for (const Case& c : cases) {
    char path[FILE_HOST_PATH_SIZE];
    strcpy(path, c.input);
    pathNormalize(path);
    EXPECT_STREQ(path, c.expected) << "input \"" << c.input << "\"";
  }
}

// The first pass can leave a leading slash or a leading "..", and a second pass must not read more
// into them: "a/../../x/./y//" becomes "/x/y" and stays so.
TEST(PathNormalize, IsStableWhenAppliedTwice) {
  const char* inputs[] = {"a/../../x/./y//", "../a/../b", "rom://x/../../y", "//./a", "c:\\..\\d"};
  for (const char* input : inputs) {
    char once[FILE_HOST_PATH_SIZE];
    strcpy(once, input);
    pathNormalize(once);
    char twice[FILE_HOST_PATH_SIZE];
    strcpy(twice, once);
    pathNormalize(twice);
    EXPECT_STREQ(twice, once) << input;
  }
}

// Tests that read the error state or resolve a drive need the devices and roots of Drives; the
// plain TEST cases work on strings alone.
class PathChecks : public Drives {};

// Normalizing turns "a/../../x" into "/x", which the copy must hand on as the relative "x". A lone
// "/" stays, as nothing would be left of it.
TEST_F(PathChecks, CopyForApiDropsLeadingSlashesAndKeepsPathsRelative) {
  const Case cases[] = {
      {"a/../../x", "x"}, {"/", "/"}, {"//a/b", "a/b"}, {"/./a", "a"}, {"ram://x", "ram://x"},
  };
  for (const Case& c : cases) {
    char out[FILE_HOST_PATH_SIZE];
    ASSERT_EQ(pathCopyForApi(out, c.input), 0) << c.input;
    EXPECT_STREQ(out, c.expected) << c.input;
  }
}

TEST_F(PathChecks, LengthLimitsOfOrdinaryAndRawPaths) {
  struct Limit {
    std::string path;
    int32_t error;  // ERR_NONE when accepted
  } cases[] = {
      {std::string(127, 'a'), ERR_NONE},
      {std::string(128, 'a'), ERR_FILE_PATH},
      {"ram://" + std::string(121, 'a'), ERR_NONE},
      {"ram://" + std::string(122, 'a'), ERR_FILE_PATH},
      {"raw://" + std::string(4089, 'a'), ERR_NONE},
      {"raw://" + std::string(4090, 'a'), ERR_FILE_PATH},
      // Only the exact lower-case name gets the long limit.
      {"RAW://" + std::string(200, 'a'), ERR_FILE_PATH},
  };
  for (const Limit& c : cases) {
    ruqFileGetError();
    char out[FILE_HOST_PATH_SIZE];
    EXPECT_EQ(pathCopyForApi(out, c.path.c_str()), c.error == ERR_NONE ? 0 : 1) << c.path.size();
    EXPECT_EQ(ruqFileGetError(), c.error) << c.path.size();
  }
  EXPECT_EQ(pathCopyForApi(nullptr, nullptr), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
}

// At 128 characters the name is one over the limit. Both calls must refuse it instead of working
// on a shortened name, which would be another file.
TEST_F(PathChecks, AnOverLongPathOpensAndChangesNothing) {
  const std::string name(128, 'n');
  EXPECT_EQ(ruqFileOpen(name.c_str(), "wb"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_PATH);
  EXPECT_EQ(ruqFileMakeDirectory(name.c_str()), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_PATH);
}

TEST_F(PathChecks, RawPathOf4095CharactersOpensItsFile) {
  writeHost(scratch + "/target.txt", "raw");
  std::string path = "raw://" + scratch + "/";
  // Padding with "./" and then at most one "/" reaches the exact length while the path still names
  // the same file, since normalizing drops both.
  const std::string tail = "target.txt";
  while (path.size() + 2 + tail.size() <= 4095) path += "./";
  while (path.size() + tail.size() < 4095) path += "/";
  path += tail;
  ASSERT_EQ(path.size(), 4095u);
  EXPECT_EQ(readThroughApi(path.c_str()), "raw");
  path.insert(6, "/");
  EXPECT_EQ(ruqFileOpen(path.c_str(), "rb"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_PATH);
}

TEST(PathPieces, JoinParentAndBaseName) {
  struct Join {
    const char* destination;
    const char* component;
    uint32_t size;
    const char* expected;
    int cut;
  } joins[] = {
      {"a", "b", 64, "a/b", 0},        {"a/", "b", 64, "a/b", 0},    {"a/", "/b", 64, "a/b", 0},
      {"a", "/b", 64, "a/b", 0},       {"", "b", 64, "b", 0},        {"a", "", 64, "a", 0},
      {"abc", "def", 6, "abc/d", 1},   {"abcdef", "x", 4, "abc", 1}, {"a", "b", 4, "a/b", 0},
  };
  // The size counts the terminator: "abc" and "def" in 6 bytes give "abc/d" and report the cut,
  // while "a/b" just fits in 4. A destination already too long is cut as well.
  for (const Join& j : joins) {
    char buffer[64];
    strcpy(buffer, j.destination);
    EXPECT_EQ(pathJoin(buffer, j.component, j.size), j.cut) << j.destination << " + " << j.component;
    EXPECT_STREQ(buffer, j.expected) << j.destination << " + " << j.component;
  }

  const Case parents[] = {{"a/b/c", "a/b"}, {"a//b", "a"}, {"/x", "/"}, {"x", ""},
                          {"ram://x", "ram:"}, {"a\\b", "a"}, {"//b", "/"}};
  for (const Case& c : parents) {
    char out[FILE_HOST_PATH_SIZE];
    pathParent(out, c.input);
    EXPECT_STREQ(out, c.expected) << c.input;
  }

  char out[FILE_HOST_PATH_SIZE];
  // The last argument tells whether the extension is kept. With 0 only the last one goes:
  // "level.tar.gz" becomes "level.tar".
  pathBaseName(out, "dir/level.tar.gz", 1);
  EXPECT_STREQ(out, "level.tar.gz");
  pathBaseName(out, "dir\\level.tar.gz", 0);
  EXPECT_STREQ(out, "level.tar");
  pathBaseName(out, "plain", 0);
  EXPECT_STREQ(out, "plain");
}

// The drive number picks the folder, and the path is normalized below it. "a/../../x" ends at "/x"
// inside the folder, but a ".." that is still in front after normalizing is refused, with
// backslashes too, and so is a second drive name such as "c:".
TEST_F(PathChecks, ResolveHostKeepsEveryNamedPathInsideItsFolder) {
  struct Resolve {
    const char* path;
    int drive;
    const char* expectedTail;  // after the drive folder; null when refused
    int32_t error;
  } cases[] = {
      {"rom://data/level.bin", 0, "/data/level.bin", ERR_NONE},
      {"ram://a/../../x", 1, "/x", ERR_NONE},
      {"ram://", 1, "", ERR_NONE},
      {"level.bin", 0, "/level.bin", ERR_NONE},
      {"ram://../x", 1, nullptr, ERR_FILE_PATH},
      {"ram://..", 1, nullptr, ERR_FILE_PATH},
      {"ram://../", 1, nullptr, ERR_FILE_PATH},
      {"ram://./..", 1, nullptr, ERR_FILE_PATH},
      {"ram:\\\\..\\..\\etc", 1, nullptr, ERR_FILE_PATH},
      {"ram://c:/x", 1, nullptr, ERR_FILE_PATH},
      {"x://a/y://../../../etc", 1, "/etc", ERR_NONE},
      {"rst://x", 2, nullptr, ERR_FILE_DRIVE},
      {"sd://x", 4, nullptr, ERR_FILE_DRIVE},
  };
  for (const Resolve& c : cases) {
    ruqFileGetError();
    char out[FILE_HOST_PATH_SIZE] = "";
    const int result = pathResolveHost(out, c.path, c.drive, sizeof out, DEV_FILE);
    EXPECT_EQ(ruqFileGetError(), c.error) << c.path;
    if (c.expectedTail) {
      EXPECT_EQ(result, 0) << c.path;
      const std::string folder = c.drive == 0 ? rom : ram;
      EXPECT_EQ(std::string(out), folder + c.expectedTail) << c.path;
    } else {
      EXPECT_EQ(result, 1) << c.path;
      // A refused path leaves this marker in the buffer, not part of a host path. Drive errors are
      // not checked for it.
      if (c.error == ERR_FILE_PATH) {
        EXPECT_STREQ(out, " <invalid path>") << c.path;
      }
    }
  }
}

// The names alone take 34 and 41 characters, and the first also gets the RAM folder in front, so
// neither fits in 40 bytes with its terminator. A cut path could name some other file, hence the
// refusal.
TEST_F(PathChecks, ResolveHostRefusesAPathThatWouldBeCut) {
  char out[40];
  EXPECT_EQ(pathResolveHost(out, "ram://a-rather-long-name-for-this-buffer", 1, sizeof out, DEV_FILE), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_PATH);
  EXPECT_EQ(pathResolveHost(out, "raw:///a/path/longer/than/the/forty/bytes/given", 3, sizeof out, DEV_FILE), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_PATH);
}

TEST_F(PathChecks, CaseFixMatchesEachComponentButNeverTheDriveFolder) {
  makeHostDirectory(rom + "/Data");
  makeHostDirectory(rom + "/Data/Sub");
  writeHost(rom + "/Data/Sub/Level.BIN", "x");
  char out[FILE_HOST_PATH_SIZE];
  ASSERT_EQ(pathResolveHost(out, "rom://DATA/sub/level.bin", 0, sizeof out, DEV_FILE), 0);
  EXPECT_EQ(std::string(out), rom + "/Data/Sub/Level.BIN");

  // Doubled separators and several missing spellings in a row.
  char spelled[FILE_HOST_PATH_SIZE];
  strcpy(spelled, (rom + "/DATA//sub///LEVEL.bin").c_str());
  // Returns 1 when every component was found; the doubled separators are gone as well.
  EXPECT_EQ(hostPathFixCase(spelled), 1);
  EXPECT_EQ(std::string(spelled), rom + "/Data/Sub/Level.BIN");
  // What exists takes its spelling, whatever is missing below it.
  strcpy(spelled, (rom + "/DATA//missing/LEVEL.bin").c_str());
  // From the first missing component on, the text stays as given, doubled separators included, and
  // the result is 0.
  EXPECT_EQ(hostPathFixCase(spelled), 0);
  EXPECT_EQ(std::string(spelled), rom + "/Data//missing/LEVEL.bin");

  // A missing drive folder is not swapped for a look-alike beside it.
  makeHostDirectory(scratch + "/ROM2");
  writeHost(scratch + "/ROM2/secret", "s");
  const std::string missing = scratch + "/rom2";
  driveSetRoot("rom://", missing.c_str());
  // Resolving succeeds though the folder does not exist; the open below is what fails.
  ASSERT_EQ(pathResolveHost(out, "rom://secret", 0, sizeof out, DEV_FILE), 0);
  EXPECT_EQ(std::string(out), missing + "/secret");
  EXPECT_EQ(ruqFileOpen("rom://secret", "rb"), nullptr);

  // The plain host-path fix does look all the way up.
  std::string host = scratch + "/rom2/SECRET";
  char hostPath[FILE_HOST_PATH_SIZE];
  strcpy(hostPath, host.c_str());
  // Here no part of the path is held fixed, so "rom2" may become "ROM2", just what resolving a
  // drive path must not do.
  EXPECT_EQ(hostPathFixCase(hostPath), 1);
  EXPECT_EQ(std::string(hostPath), scratch + "/ROM2/secret");
}

TEST_F(PathChecks, ApplicationFolderIsJoinedOnRomAndRamOnly) {
  makeHostDirectory(ram + "/Game");
  writeHost(ram + "/Game/save.dat", "saved");
  // The folder is "Game" on disk, so this also shows that the application folder goes through the
  // case fix.
  ASSERT_EQ(fileSetAppFolder("game"), 0);
  EXPECT_EQ(readThroughApi("save.dat"), "saved");
  char out[FILE_HOST_PATH_SIZE];
  ASSERT_EQ(pathResolveHost(out, "ram://save.dat", 1, sizeof out, DEV_FILE), 0);
  EXPECT_EQ(std::string(out), ram + "/Game/save.dat");

  const std::string tooLong(128, 'g');
  // Folders that climb out, name a drive or are too long. Each must set an error and leave the
  // folder set before in force.
  const char* refused[] = {"..", "../x", "rom://..", "rom://x", "c:", tooLong.c_str()};
  for (const char* folder : refused) {
    EXPECT_EQ(fileSetAppFolder(folder), 1) << folder;
    EXPECT_NE(ruqFileGetError(), ERR_NONE) << folder;
  }
  EXPECT_EQ(readThroughApi("save.dat"), "saved");  // the old folder stays
  ASSERT_EQ(fileSetAppFolder(""), 0);
  EXPECT_EQ(readThroughApi("save.dat"), "<missing>");
}

}  // namespace
