/*
 * Checks how the file API resolves names, over host folders that stand in for its drives. Files
 * are placed and read back directly on the host, so each test sees what a call did to either
 * drive: a name without a drive may be found on ROM or RAM, while changes go to RAM. The later
 * tests register MemoryFs, a table of functions over names in memory, and follow how it is asked
 * before the drives, removed and forgotten. Its data is static and is refilled before each of
 * those tests.
 */
#include <string.h>
#include <sys/statvfs.h>

#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "fixture.h"
#include "fs/internal.h"

namespace {

using fstest::existsHost;
using fstest::makeHostDirectory;
using fstest::readHost;
using fstest::writeHost;

class Names : public fstest::Drives {
 protected:
  // Collects a whole listing and closes it, since an open one holds one of only four records. A
  // path that cannot be listed gives "<failed>", which keeps it apart from an empty folder; its
  // error is left unread for the caller to check.
  static std::vector<std::string> list(const char* path) {
    std::vector<std::string> names;
    ruqFileList* list = ruqFileListDirectory(path);
    if (!list) return {"<failed>"};
    char name[128];
    while (ruqFileListNext(list, name, sizeof name) == 0) names.push_back(name);
    // Reaching the end is reported as a failure too, so the error tells it from a real one.
    EXPECT_EQ(ruqFileGetError(), ERR_FILE_LIST_END);
    EXPECT_EQ(ruqFileListClose(list), 0);
    return names;
  }
};

TEST_F(Names, ListingsMergeRomAndRamSortedWithoutDuplicates) {
  makeHostDirectory(rom + "/d");
  makeHostDirectory(ram + "/d");
  writeHost(rom + "/d/a.txt", "");
  writeHost(rom + "/d/Zed.txt", "");
  writeHost(rom + "/d/b.txt", "");
  // b.txt lies on both drives and may appear only once in the merged list.
  writeHost(ram + "/d/b.txt", "");
  writeHost(ram + "/d/c.txt", "");
  writeHost(ram + "/d/\xC3\xA9t\xC3\xA9.txt", "");
  makeHostDirectory(ram + "/d/sub");

  // Names are ordered by their bytes as signed values: 0xC3 counts as -61 and comes before 'Z'
  // (90), which comes before 'a' (97).
  const std::vector<std::string> expected = {"\xC3\xA9t\xC3\xA9.txt", "Zed.txt", "a.txt", "b.txt", "c.txt", "sub"};
  EXPECT_EQ(list("d"), expected);
  EXPECT_EQ(list("./d/"), expected);
  EXPECT_EQ(list("rom://d"), (std::vector<std::string>{"Zed.txt", "a.txt", "b.txt"}));
  // A drive in the path limits the listing to that drive, and the folder is found in another
  // letter case.
  EXPECT_EQ(list("ram://D"), (std::vector<std::string>{"\xC3\xA9t\xC3\xA9.txt", "b.txt", "c.txt", "sub"}));

  makeHostDirectory(ram + "/empty");
  EXPECT_EQ(list("empty"), std::vector<std::string>{});
  EXPECT_EQ(list("missing"), std::vector<std::string>{"<failed>"});
  // Still the error of the failed listing of "missing" just above.
  EXPECT_EQ(ruqFileGetError(), ERR_NOT_FOUND);
}

TEST_F(Names, ListingWithoutAPathNamesTheDrives) {
  EXPECT_EQ(list(nullptr), (std::vector<std::string>{"ram://", "rom://"}));
  ASSERT_EQ(driveSetExtra(0, "sd://", scratch.c_str()), 0);
  // A drive without a root is no longer named.
  driveSetRoot("rom://", nullptr);
  EXPECT_EQ(list(nullptr), (std::vector<std::string>{"ram://", "sd://"}));
}

TEST_F(Names, ListRecordsAndCutNames) {
  writeHost(ram + "/level.bin", "");
  // Takes every list record there is, so the fifth request must fail.
  ruqFileList* lists[4];
  for (ruqFileList*& list : lists) {
    list = ruqFileListDirectory(".");
    ASSERT_NE(list, nullptr);
  }
  EXPECT_EQ(ruqFileListDirectory("."), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_TOO_MANY);

  char cut[4];
  // Four bytes hold three characters and the terminator. The call succeeds although the name is
  // cut, and the entry counts as read.
  EXPECT_EQ(ruqFileListNext(lists[0], cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "lev");
  EXPECT_EQ(ruqFileListNext(lists[0], cut, sizeof cut), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_LIST_END);
  // The end of a list is filed as an expected outcome.
  EXPECT_EQ(errorSeverity(DEV_FILE), SEV_EXPECTED);
  EXPECT_EQ(ruqFileListNext(lists[1], nullptr, 4), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);

  for (ruqFileList* list : lists) EXPECT_EQ(ruqFileListClose(list), 0);
  // A closed record is recognised and refused, by both close and next.
  EXPECT_EQ(ruqFileListClose(lists[0]), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  EXPECT_EQ(ruqFileListNext(lists[0], cut, sizeof cut), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
}

TEST_F(Names, EnumerationVisitsEachDriveUnsorted) {
  writeHost(rom + "/x.ruq", "");
  writeHost(ram + "/x.ruq", "");
  writeHost(ram + "/y.ruq", "");
  std::vector<std::string> seen;
  // A lambda without captures converts to the plain function pointer that is asked for, so the
  // vector travels as the context.
  auto visit = [](const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); };
  EXPECT_EQ(fileListEnumerate(".", visit, &seen), 0);
  EXPECT_EQ(seen.size(), 3u);  // the ROM's name and both of the RAM's
  // Shows that the ROM is visited first. Within a folder the order is open, so nothing is expected
  // of the later names.
  EXPECT_EQ(seen[0], "x.ruq");
  seen.clear();
  // A folder found on no drive is a failure, and the visitor is not called.
  EXPECT_EQ(fileListEnumerate("missing", visit, &seen), 1);
  EXPECT_TRUE(seen.empty());
}

TEST_F(Names, ExistenceAndProperties) {
  makeHostDirectory(rom + "/dir");
  writeHost(rom + "/dir/file.bin", "12345");
  struct Case {
    const char* path;
    int32_t property;
    // 0 is the answer no, and -1 means the property has no answer: "missing" is not a file (0),
    // but whether it can be written is unknown (-1). A folder's size, the drive name asked as a
    // number and the unknown property 9 give -1 as well.
    int64_t expected;
  } cases[] = {
      {"dir/file.bin", RUQ_FILE_IS_FILE, 1},      {"dir", RUQ_FILE_IS_FILE, 0},
      {"dir", RUQ_FILE_IS_DIRECTORY, 1},          {"dir/file.bin", RUQ_FILE_IS_DIRECTORY, 0},
      {"dir/file.bin", RUQ_FILE_SIZE, 5},         {"dir", RUQ_FILE_SIZE, -1},
      {"missing", RUQ_FILE_IS_FILE, 0},           {"missing", RUQ_FILE_WRITABLE, -1},
      {"dir/file.bin", RUQ_FILE_ONLY_USER, 0},    {"dir", RUQ_FILE_DRIVE_NAME, -1},
      {"dir", 9, -1},                             {"rom://dir/file.bin", RUQ_FILE_WRITABLE, 0},
      {"rom://dir", RUQ_FILE_FREE_SPACE, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ruqFileGetFileInt(c.path, c.property), c.expected) << c.path << " property " << c.property;
  }
  EXPECT_EQ(ruqFileGetFileInt(nullptr, RUQ_FILE_IS_FILE), -1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  // Letter case is ignored, and a folder does not count as an existing file.
  EXPECT_EQ(ruqFileCheckExists("DIR/FILE.BIN"), 1);
  EXPECT_EQ(ruqFileCheckExists("dir"), 0);
  EXPECT_EQ(fileExists("dir/file.bin"), 1);

  const std::string raw = "raw://" + rom + "/dir/file.bin";
  const std::string rawMissing = "raw://" + rom + "/dir/none";
  EXPECT_EQ(ruqFileGetFileInt(raw.c_str(), RUQ_FILE_IS_FILE), 1);
  EXPECT_EQ(ruqFileGetFileInt(rawMissing.c_str(), RUQ_FILE_IS_FILE), 0);
  // The time is in milliseconds since 1970; a value in seconds would be a thousand times too small
  // to pass.
  EXPECT_GT(ruqFileGetFileInt(raw.c_str(), RUQ_FILE_WRITE_TIME), 1600000000000);
  EXPECT_EQ(ruqFileGetLastWriteTime("missing"), -1);

  char name[8];
  EXPECT_STREQ(ruqFileGetFileString("dir/file.bin", RUQ_FILE_DRIVE_NAME, name, sizeof name), "rom://");
  EXPECT_STREQ(ruqFileGetFileString(raw.c_str(), RUQ_FILE_DRIVE_NAME, name, 4), "raw");
  // A property that is a number has no text form and gives null.
  EXPECT_EQ(ruqFileGetFileString("dir/file.bin", RUQ_FILE_SIZE, name, sizeof name), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
}

TEST_F(Names, WritableQueryCopiesARomFileIntoRam) {
  writeHost(rom + "/save.dat", "rom copy");
  // The question has a side effect: to answer yes for a file that only the ROM has, it first
  // copies the file into RAM.
  EXPECT_EQ(ruqFileGetFileInt("save.dat", RUQ_FILE_WRITABLE), 1);
  EXPECT_EQ(readHost(ram + "/save.dat"), "rom copy");
  EXPECT_EQ(readHost(rom + "/save.dat"), "rom copy");
}

TEST_F(Names, TruncatingADriveLessRomFileChangesOnlyTheCopy) {
  writeHost(rom + "/t.bin", "0123456789");
  EXPECT_EQ(ruqFileTruncate("t.bin", 4), 0);
  EXPECT_EQ(readHost(ram + "/t.bin"), "0123");
  EXPECT_EQ(readHost(rom + "/t.bin"), "0123456789");
  EXPECT_EQ(ruqFileTruncate("rom://t.bin", 2), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_ACCESS);
}

TEST_F(Names, DeleteAndDirectories) {
  writeHost(rom + "/only-rom.txt", "r");
  writeHost(ram + "/gone.txt", "g");
  EXPECT_EQ(ruqFileDelete("gone.txt"), 0);
  EXPECT_FALSE(existsHost(ram + "/gone.txt"));
  // The name is gone after the first delete, so a second one is an error and not a silent success.
  EXPECT_EQ(ruqFileDelete("gone.txt"), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_NOT_FOUND);
  // Deleting a ROM-only name finds nothing and copies nothing.
  EXPECT_EQ(ruqFileDelete("only-rom.txt"), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_NOT_FOUND);
  EXPECT_FALSE(existsHost(ram + "/only-rom.txt"));

  EXPECT_EQ(ruqFileMakeDirectory("newdir"), 0);
  EXPECT_TRUE(existsHost(ram + "/newdir"));
  EXPECT_EQ(ruqFileMakeDirectory("newdir"), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_EXISTS);
  // A file on the ROM alone is enough to block a folder of that name.
  EXPECT_EQ(ruqFileMakeDirectory("only-rom.txt"), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_EXISTS);
  // Missing parents are not created.
  EXPECT_EQ(ruqFileMakeDirectory("no/parent"), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_NOT_FOUND);

  writeHost(ram + "/newdir/inside", "i");
  EXPECT_EQ(ruqFileDeleteDirectory("newdir"), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_NOT_EMPTY);
  // A folder has to be emptied before it can go; nothing is deleted along with it.
  EXPECT_EQ(ruqFileDelete("newdir/inside"), 0);
  EXPECT_EQ(ruqFileDeleteDirectory("newdir"), 0);
  EXPECT_FALSE(existsHost(ram + "/newdir"));
}

TEST_F(Names, RenameRules) {
  makeHostDirectory(ram + "/dir");
  writeHost(ram + "/a.txt", "a");
  writeHost(ram + "/b.txt", "b");
  writeHost(rom + "/r.txt", "r");
  const std::string sd = scratch + "/sd";
  makeHostDirectory(sd);
  ASSERT_EQ(driveSetExtra(0, "sd://", sd.c_str()), 0);
  // The cases run in order on the same files. The move of a.txt into dir comes last, because
  // earlier cases still need it in place. A file renamed to itself succeeds, a folder is not found
  // as a source, and neither a ROM file nor a move to another drive is allowed.
  struct Case {
    const char* from;
    const char* to;
    int32_t result;
    int32_t error;
  } cases[] = {
      {"a.txt", "./a.txt", 0, ERR_NONE},        {"a.txt", "b.txt", 1, ERR_FILE_EXISTS},
      {"a.txt", "dir", 1, ERR_FILE_EXISTS},     {"dir", "dir2", 1, ERR_NOT_FOUND},
      {"missing", "x", 1, ERR_NOT_FOUND},       {"r.txt", "r2.txt", 1, ERR_FILE_ACCESS},
      {"a.txt", "sd://a.txt", 1, ERR_FILE_ACCESS}, {"a.txt", "dir/c.txt", 0, ERR_NONE},
  };
  for (const Case& c : cases) {
    // Drops an error left from before, so that ERR_NONE below speaks for this rename alone.
    ruqFileGetError();
    EXPECT_EQ(ruqFileRename(c.from, c.to), c.result) << c.from << " -> " << c.to;
    EXPECT_EQ(ruqFileGetError(), c.error) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(readHost(ram + "/dir/c.txt"), "a");
  EXPECT_FALSE(existsHost(ram + "/a.txt"));
  EXPECT_EQ(readHost(rom + "/r.txt"), "r");
}

TEST_F(Names, FreeAndTotalSpace) {
  struct statvfs info;
  ASSERT_EQ(statvfs(ram.c_str(), &info), 0);
  // f_blocks counts units of f_frsize, not of f_bsize.
  const int64_t total = int64_t(info.f_frsize) * int64_t(info.f_blocks);
  EXPECT_EQ(ruqFileGetFileInt("ram://", RUQ_FILE_TOTAL_SPACE), total);
  // Other programs may use the disk between two calls, so free space is only checked to be above
  // zero.
  EXPECT_GT(ruqFileGetFileInt("ram://", RUQ_FILE_FREE_SPACE), 0);
  // The 32-bit answer stops at INT32_MAX; a larger disk must not wrap round to a negative number.
  EXPECT_EQ(ruqFileGetInt(RUQ_FILE_RAM_TOTAL), total > INT32_MAX ? INT32_MAX : int32_t(total));
  EXPECT_GT(ruqFileGetFree(RUQ_DRIVE_ROM), 0);  // the folder's space, unlike the drive operation
  EXPECT_EQ(ruqFileGetFree(RUQ_DRIVE_RAW), 0);
  EXPECT_EQ(ruqFileGetFree(RUQ_DRIVE_RST), 0);
  // A drive number that does not exist gives 0, where an unknown property gives -1 with an error.
  EXPECT_EQ(ruqFileGetFree(9), 0);
  EXPECT_EQ(ruqFileGetInt(RUQ_FILE_HAS_ROM), 1);
  EXPECT_EQ(ruqFileGetInt(0), -1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  driveSetRoot("rom://", nullptr);
  EXPECT_EQ(ruqFileGetInt(RUQ_FILE_HAS_ROM), 0);
}

// An application file system over a few names held in memory.
struct MemoryFs {
  // The table's entries are plain functions, so what they share has to be static.
  static std::map<std::string, std::string> files;
  static std::vector<std::string> directories;  // listed (possibly empty)
  // One per opened file, created by open and deleted by close. The data pointer leads into the
  // map, whose strings stay where they are when others are added, but it must not be used after
  // its own file is removed.
  struct Open {
    std::string* data;
    uint32_t position;
  };
  // The names are copied when the listing opens, so later changes to files do not disturb it.
  struct Listing {
    std::vector<std::string> names;
    size_t next;
  };
  // Drive-less names, or names on its own drive "arc://".
  static const char* local(const char* path) { return strncmp(path, "arc://", 6) == 0 ? path + 6 : path; }
  static void* open(const char* path, const char* mode, int32_t code) {
    auto found = files.find(local(path));
    if (found == files.end()) {
      // The bits of code alone decide whether a missing file is created; the mode text is not
      // read. A "wb" open takes the creating path.
      if (!(code & 0x06)) return nullptr;
      found = files.emplace(local(path), "").first;
    }
    return new Open{&found->second, 0};
  }
  static uint32_t read(void* buffer, uint32_t size, uint32_t count, void* handle) {
    Open* file = static_cast<Open*>(handle);
    // Relies on a position within the file, as the difference is unsigned.
    const uint32_t left = uint32_t(file->data->size()) - file->position;
    // At position 14 of 16 a request for 4 bytes gives 2, and at the end 0. The result counts
    // bytes, not elements.
    const uint32_t take = std::min(size * count, left);
    memcpy(buffer, file->data->data() + file->position, take);
    file->position += take;
    return take;
  }
  static uint32_t write(const void* buffer, uint32_t size, uint32_t count, void* handle) {
    Open* file = static_cast<Open*>(handle);
    // Replaces what lies under the position and lengthens the string past its end: "xyz" at 0 in
    // an empty file leaves three bytes. The position may equal the size but not exceed it.
    file->data->replace(file->position, size * count, static_cast<const char*>(buffer), size * count);
    file->position += size * count;
    return size * count;
  }
  static int32_t seek(void* handle, int32_t offset, int32_t origin) {
    Open* file = static_cast<Open*>(handle);
    // Worked out as signed numbers, so that a negative offset can go back: -4 from the end of 16
    // bytes gives 12.
    file->position = uint32_t(origin == 2 ? int32_t(file->data->size()) + offset
                              : origin == 1 ? int32_t(file->position) + offset : offset);
    return 0;
  }
  static int32_t tell(void* handle) { return int32_t(static_cast<Open*>(handle)->position); }
  static void close(void* handle) { delete static_cast<Open*>(handle); }
  // Null means that the folder is unknown. A known folder without files still gets a listing, just
  // one without names.
  static void* listOpen(const char* path) {
    for (const std::string& directory : directories) {
      if (directory != local(path)) continue;
      Listing* listing = new Listing{{}, 0};
      for (const auto& entry : files) {
        // rfind from position 0 tests only the start of the string: for "pak" the entry
        // "pak/a.txt" matches and is listed as "a.txt".
        if (entry.first.rfind(directory + "/", 0) == 0) listing->names.push_back(entry.first.substr(directory.size() + 1));
      }
      return listing;
    }
    return nullptr;
  }
  static int32_t listNext(void* list, char* name, int32_t size) {
    Listing* listing = static_cast<Listing*>(list);
    if (listing->next >= listing->names.size()) return 1;
    // strncpy writes no terminator when the name fills the space, hence the next line. The size
    // has to be at least 1.
    strncpy(name, listing->names[listing->next++].c_str(), size_t(size) - 1);
    name[size - 1] = 0;
    return 0;
  }
  static void listClose(void* list) { delete static_cast<Listing*>(list); }
  static int32_t remove(const char* path) { return files.erase(local(path)) == 1 ? 0 : 1; }

  static ruqUserFileSystem table(bool writable) {
    ruqUserFileSystem t = {};
    t.open = open;
    t.read = read;
    t.reserved2 = reinterpret_cast<void*>(&files);
    t.seek = seek;
    t.tell = tell;
    t.close = close;
    t.listOpen = listOpen;
    t.listNext = listNext;
    t.listClose = listClose;
    // Leaving these two entries null is what makes the file system read-only.
    if (writable) {
      t.write = write;
      t.remove = remove;
    }
    return t;
  }
};
std::map<std::string, std::string> MemoryFs::files;
std::vector<std::string> MemoryFs::directories;

class ApplicationFileSystems : public Names {
 protected:
  void SetUp() override {
    // The base creates the drive folders, so it has to run first.
    Names::SetUp();
    MemoryFs::files = {{"pak/level.bin", "from the archive"}, {"pak/a.txt", "A"}};
    MemoryFs::directories = {"pak", "hollow"};
  }
};

TEST_F(ApplicationFileSystems, RegisteredFileSystemsAreAskedFirst) {
  makeHostDirectory(ram + "/pak");
  writeHost(ram + "/pak/level.bin", "from the RAM drive");
  writeHost(ram + "/pak/b.txt", "B");
  const ruqUserFileSystem table = MemoryFs::table(false);
  ASSERT_EQ(ruqFileAddUserFileSystem(&table), 0);

  EXPECT_EQ(readThroughApi("pak/level.bin"), "from the archive");
  EXPECT_EQ(readThroughApi("pak/level.bin", "r"), "from the archive");
  // The U in the mode passes over the registered file systems and reaches the drives.
  EXPECT_EQ(readThroughApi("pak/level.bin", "rbU"), "from the RAM drive");
  // The listing merges both sources, and level.bin, which both have, appears once.
  EXPECT_EQ(list("pak"), (std::vector<std::string>{"a.txt", "b.txt", "level.bin"}));
  EXPECT_EQ(ruqFileGetFileInt("pak/a.txt", RUQ_FILE_ONLY_USER), 1);
  EXPECT_EQ(ruqFileGetFileInt("pak/b.txt", RUQ_FILE_ONLY_USER), 0);
  EXPECT_EQ(ruqFileGetFileInt("pak/a.txt", RUQ_FILE_SIZE), 1);
  char name[8];
  EXPECT_STREQ(ruqFileGetFileString("pak/a.txt", RUQ_FILE_DRIVE_NAME, name, sizeof name), "user");
  // Files of application file systems skip the shared buffer.
  ruqFile* file = ruqFileOpen("pak/level.bin", "rb");
  char head[4];
  ASSERT_EQ(ruqFileRead(head, 1, 4, file), 4u);
  EXPECT_EQ(fileState.buffer.owner, nullptr);
  EXPECT_EQ(ruqFileTell(file), 4);
  EXPECT_EQ(ruqFileGetSize(file), 16);
  ruqFileClose(file);
  // Without a write entry it takes no writes on its own names; a drive-less
  // write goes to the RAM drive as always.
  EXPECT_EQ(ruqFileOpen("arc://pak/level.bin", "r+b"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_ACCESS);
  EXPECT_EQ(readThroughApi("arc://pak/level.bin"), "from the archive");
}

TEST_F(ApplicationFileSystems, AnEmptyListingIsNotADirectory) {
  const ruqUserFileSystem table = MemoryFs::table(false);
  ASSERT_EQ(ruqFileAddUserFileSystem(&table), 0);
  EXPECT_EQ(ruqFileGetFileInt("pak", RUQ_FILE_IS_DIRECTORY), 1);
  // "hollow" does open as a list, but no name comes out of it.
  EXPECT_EQ(ruqFileGetFileInt("hollow", RUQ_FILE_IS_DIRECTORY), 0);
}

TEST_F(ApplicationFileSystems, RegisteringTwiceTakesTwoSlotsAndRemovingFreesTheFirst) {
  const ruqUserFileSystem table = MemoryFs::table(true);
  ASSERT_EQ(ruqFileAddUserFileSystem(&table), 0);
  ASSERT_EQ(ruqFileAddUserFileSystem(&table), 0);
  EXPECT_EQ(fileState.appTables[0].open, table.open);
  EXPECT_EQ(fileState.appTables[1].open, table.open);
  ruqFile* open = ruqFileOpen("pak/a.txt", "rb");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->drive->id, 1);  // the later registration answers first

  // Only the first matching slot is freed. The file opened above belongs to slot 1 and stays
  // usable.
  ASSERT_EQ(ruqFileRemoveUserFileSystem(&table), 0);
  EXPECT_EQ(fileState.appTables[0].open, nullptr);
  EXPECT_EQ(fileState.appTables[1].open, table.open);
  EXPECT_EQ(readThroughApi("pak/a.txt"), "A");
  EXPECT_EQ(ruqFileClose(open), 0);  // its file system is still there

  const ruqUserFileSystem other = MemoryFs::table(false);
  EXPECT_EQ(ruqFileRemoveUserFileSystem(&other), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_NOT_FOUND);
  // There are four slots and one is still taken, so three more fit and the next is refused.
  for (int i = 0; i < 3; i++) ASSERT_EQ(ruqFileAddUserFileSystem(&other), 0);
  EXPECT_EQ(ruqFileAddUserFileSystem(&other), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_TOO_MANY);

  ruqUserFileSystem incomplete = MemoryFs::table(false);
  incomplete.listClose = nullptr;
  // Makes room first: with all slots taken, the incomplete table would be refused as one too many
  // and not for its missing entry.
  ASSERT_EQ(ruqFileRemoveUserFileSystem(&table), 0);
  EXPECT_EQ(ruqFileAddUserFileSystem(&incomplete), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  EXPECT_EQ(ruqFileAddUserFileSystem(nullptr), 1);
}

TEST_F(ApplicationFileSystems, RemovingAFileSystemClosesItsFiles) {
  const ruqUserFileSystem table = MemoryFs::table(true);
  ASSERT_EQ(ruqFileAddUserFileSystem(&table), 0);
  ruqFile* file = ruqFileOpen("arc://pak/new.txt", "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(ruqFileWrite("xyz", 1, 3, file), 3u);
  // The bytes are in the map before the file is closed, so the write was not held back in a
  // buffer.
  EXPECT_EQ(MemoryFs::files["pak/new.txt"], "xyz");
  EXPECT_EQ(ruqFileDelete("arc://pak/a.txt"), 0);
  EXPECT_EQ(MemoryFs::files.count("pak/a.txt"), 0u);
  ASSERT_EQ(ruqFileRemoveUserFileSystem(&table), 0);
  EXPECT_EQ(ruqFileClose(file), 1);
  EXPECT_EQ(ruqFileDelete("arc://pak/new.txt"), 1);
}

TEST_F(ApplicationFileSystems, AFailedCopyOnWriteLeavesNoEmptyFileBehind) {
  const ruqUserFileSystem table = MemoryFs::table(false);
  ASSERT_EQ(ruqFileAddUserFileSystem(&table), 0);
  // The folder has to exist, or the open would fail for want of a place to put the copy, and the
  // test would prove nothing.
  makeHostDirectory(ram + "/pak");
  // Only the file system has it; the copy reads from the ROM drive, which
  // does not, so nothing may appear in the RAM drive.
  EXPECT_EQ(ruqFileOpen("pak/a.txt", "r+b"), nullptr);
  EXPECT_FALSE(existsHost(ram + "/pak/a.txt"));
}

TEST_F(ApplicationFileSystems, StoppingForgetsThemWithoutCallingThem) {
  const ruqUserFileSystem table = MemoryFs::table(false);
  ASSERT_EQ(ruqFileAddUserFileSystem(&table), 0);
  ruqFile* file = ruqFileOpen("pak/a.txt", "rb");
  ASSERT_NE(file, nullptr);
  // Kept because the record gives it up without calling close. The test frees it itself at the
  // end, or it would leak.
  void* handle = file->driveHandle;
  fileRemoveCallbacks();
  EXPECT_EQ(readThroughApi("pak/a.txt"), "<missing>");
  EXPECT_EQ(fileState.appTables[0].open, nullptr);
  // The record is closed without its close entry being called.
  EXPECT_EQ(ruqFileClose(file), 0);
  MemoryFs::close(handle);
}

}  // namespace
