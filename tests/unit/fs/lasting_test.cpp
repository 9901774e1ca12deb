// Files that last: operations by name see the bytes still in the shared
// buffer and are not undone by them later; replacing a file by name; the
// sync and the resize of an open file.
#include <string>

#include "core/error.h"
#include "fixture.h"
#include "fs/internal.h"

namespace {

using fstest::existsHost;
using fstest::makeHostDirectory;
using fstest::readHost;
using fstest::writeHost;

class Lasting : public fstest::Drives {};

const std::string kBytes(300, 'x');

// 300 bytes written and left in the buffer, then an operation by name on
// the same file (named in another form than at the open).
TEST_F(Lasting, NameOperationsSeeBufferedBytes) {
  struct Case {
    const char* what;
    void (*operation)();
    const char* checkedName;  // in the RAM folder, read before the close
    size_t sizeBeforeClose;
    size_t sizeAfterClose;
    bool olderTarget;  // g.dat exists before
  } cases[] = {
      {"size", [] { EXPECT_EQ(ruqFileGetFileInt("f.dat", RUQ_FILE_SIZE), 300); }, "f.dat", 300, 300, false},
      {"truncate", [] { EXPECT_EQ(ruqFileTruncate("f.dat", 100), 0); }, "f.dat", 100, 100, false},
      {"rename", [] { EXPECT_EQ(ruqFileRename("f.dat", "g.dat"), 0); }, "g.dat", 300, 300, false},
      {"replace", [] { EXPECT_EQ(fileReplace("f.dat", "g.dat"), 0); }, "g.dat", 300, 300, true},
  };
  for (const Case& c : cases) {
    fstest::removeTree(ram + "/f.dat");
    fstest::removeTree(ram + "/g.dat");
    if (c.olderTarget) writeHost(ram + "/g.dat", "an older file");
    ruqFile* file = ruqFileOpen("ram://f.dat", "wb");
    ASSERT_NE(file, nullptr) << c.what;
    ASSERT_EQ(ruqFileWrite(kBytes.data(), 1, 300, file), 300u) << c.what;
    c.operation();
    EXPECT_EQ(readHost(ram + "/" + c.checkedName).size(), c.sizeBeforeClose) << c.what;
    EXPECT_EQ(ruqFileClose(file), 0) << c.what;
    EXPECT_EQ(readHost(ram + "/" + c.checkedName).size(), c.sizeAfterClose) << c.what;
  }
}

// Bytes read ahead into the buffer are dropped when the file is cut by
// name: reading on finds the new end, not the old bytes.
TEST_F(Lasting, TruncationDropsBytesReadAhead) {
  writeHost(ram + "/long.dat", std::string(600, 'y'));
  ruqFile* file = ruqFileOpen("long.dat", "rb");
  ASSERT_NE(file, nullptr);
  char bytes[600];
  ASSERT_EQ(ruqFileRead(bytes, 1, 10, file), 10u);
  ASSERT_EQ(ruqFileTruncate("long.dat", 20), 0);
  EXPECT_EQ(ruqFileRead(bytes, 1, sizeof bytes, file), 10u);
  EXPECT_EQ(ruqFileClose(file), 0);
}

TEST_F(Lasting, ReplaceRules) {
  makeHostDirectory(ram + "/dir");
  writeHost(ram + "/a.txt", "a");
  writeHost(ram + "/b.txt", "b");
  writeHost(rom + "/r.txt", "r");
  const std::string sd = scratch + "/sd";
  makeHostDirectory(sd);
  ASSERT_EQ(driveSetExtra(0, "sd://", sd.c_str()), 0);
  struct Case {
    const char* from;
    const char* to;
    int32_t result;
    int32_t error;
  } cases[] = {
      {"a.txt", "./a.txt", 0, ERR_NONE},          {"a.txt", "dir", 1, ERR_FILE_EXISTS},
      {"dir", "dir2", 1, ERR_NOT_FOUND},          {"missing", "b.txt", 1, ERR_NOT_FOUND},
      {"r.txt", "b.txt", 1, ERR_FILE_ACCESS},     {"a.txt", "sd://b.txt", 1, ERR_FILE_ACCESS},
      {"a.txt", "b.txt", 0, ERR_NONE},
  };
  for (const Case& c : cases) {
    ruqFileGetError();
    EXPECT_EQ(fileReplace(c.from, c.to), c.result) << c.from << " -> " << c.to;
    EXPECT_EQ(ruqFileGetError(), c.error) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(readHost(ram + "/b.txt"), "a");
  EXPECT_FALSE(existsHost(ram + "/a.txt"));
  EXPECT_EQ(readHost(rom + "/r.txt"), "r");
  // A drive-less name that only the ROM folder holds is replaced by a file
  // of the RAM folder, which hides it from then on.
  writeHost(ram + "/new.txt", "new");
  EXPECT_EQ(fileReplace("new.txt", "r.txt"), 0);
  EXPECT_EQ(readThroughApi("r.txt"), "new");
  EXPECT_EQ(readHost(rom + "/r.txt"), "r");
}

TEST_F(Lasting, SyncAndResizeOfOpenFiles) {
  ruqFile* file = ruqFileOpen("ram://s.dat", "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(ruqFileWrite(kBytes.data(), 1, 300, file), 300u);
  EXPECT_EQ(fileSync(file, 0), 0);
  EXPECT_EQ(readHost(ram + "/s.dat").size(), 300u);
  ASSERT_EQ(ruqFileWrite(kBytes.data(), 1, 100, file), 100u);
  EXPECT_EQ(fileResize(file, 50), 0);
  EXPECT_EQ(readHost(ram + "/s.dat").size(), 50u);
  EXPECT_EQ(ruqFileTell(file), 400);  // the position stays
  EXPECT_EQ(fileSync(file, 1), 0);
  EXPECT_EQ(ruqFileClose(file), 0);
  EXPECT_EQ(readHost(ram + "/s.dat").size(), 50u);

  ruqFile* reader = ruqFileOpen("ram://s.dat", "rb");
  ASSERT_NE(reader, nullptr);
  uint8_t memory[8] = {};
  ruqFile* inMemory = ruqFileOpenFromMemory(memory, sizeof memory);
  ASSERT_NE(inMemory, nullptr);
  struct Case {
    const char* what;
    ruqFile* file;
    int32_t size;
    int32_t error;
  } refused[] = {
      {"a reader", reader, 10, ERR_FILE_ACCESS},
      {"a negative size", reader, -1, ERR_PARAM},
      {"no file", nullptr, 10, ERR_PARAM},
      {"a memory file", inMemory, 4, ERR_UNSUPPORTED},
  };
  for (const Case& c : refused) {
    ruqFileGetError();
    EXPECT_EQ(fileResize(c.file, c.size), 1) << c.what;
    EXPECT_EQ(ruqFileGetError(), c.error) << c.what;
  }
  EXPECT_EQ(fileSync(inMemory, 0), 0);  // nothing lies beneath it
  EXPECT_EQ(fileSync(nullptr, 0), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  EXPECT_EQ(ruqFileClose(reader), 0);
  EXPECT_EQ(ruqFileClose(inMemory), 0);
  EXPECT_EQ(readHost(ram + "/s.dat").size(), 50u);
}

}  // namespace
