/*
 * Checks how the file API turns a path, with or without a drive name, into a file on the host. The
 * tests lay out real files below the fixture's rom, ram and scratch folders, open them by path or
 * ask the drive functions directly, then compare the host folders and the error left behind. A
 * path without a drive name is read from ram first and then from rom, while its writes land in
 * ram. The drive table is shared state, so a test that adds an extra drive or takes a root away
 * changes what its later calls find.
 */
#include <string>

#include "config/config.h"
#include "config/reader.h"
#include "core/device.h"
#include "core/error.h"
#include "fixture.h"
#include "fs/internal.h"

namespace {

using fstest::existsHost;
using fstest::makeHostDirectory;
using fstest::readHost;
using fstest::writeHost;

class DriveSearch : public fstest::Drives {};

TEST_F(DriveSearch, RamHidesRomAndDriveNamesPickOneFolder) {
  struct Case {
    // Which host folders hold f.txt before the read. Each copy contains the name of its folder, so
    // the text read back tells which one was opened.
    bool inRom, inRam;
    const char* path;
    const char* expected;
  } cases[] = {
      {true, true, "f.txt", "ram"},        {true, false, "f.txt", "rom"},
      {false, true, "f.txt", "ram"},       {false, false, "f.txt", "<missing>"},
      {true, true, "rom://f.txt", "rom"},  {true, true, "ram://f.txt", "ram"},
      {false, true, "rom://f.txt", "<missing>"}, {true, false, "ram://f.txt", "<missing>"},
  };
  for (const Case& c : cases) {
    // Both copies go first because the rows share the folders: a file left by the row before would
    // turn an expected "<missing>" into a hit.
    remove((rom + "/f.txt").c_str());
    remove((ram + "/f.txt").c_str());
    if (c.inRom) writeHost(rom + "/f.txt", "rom");
    if (c.inRam) writeHost(ram + "/f.txt", "ram");
    EXPECT_EQ(readThroughApi(c.path), c.expected) << c.path << " rom " << c.inRom << " ram " << c.inRam;
  }
}

TEST_F(DriveSearch, OpeningARomFileForChangeCopiesItWithItsDirectories) {
  makeHostDirectory(rom + "/levels");
  makeHostDirectory(rom + "/levels/deep");
  const std::string original(700, 'o');
  writeHost(rom + "/levels/deep/map.bin", original);

  // r+b needs an existing file and keeps its contents, so the copy has to be whole in ram as soon
  // as the open returns, before the first write.
  ruqFile* file = ruqFileOpen("levels/deep/map.bin", "r+b");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readHost(ram + "/levels/deep/map.bin"), original);
  ASSERT_EQ(ruqFileWrite("NEW", 1, 3, file), 3u);
  ASSERT_EQ(ruqFileClose(file), 0);

  // The write touches the ram copy alone: rom keeps its 700 bytes, and in ram 3 changed bytes are
  // followed by the 697 old ones.
  EXPECT_EQ(readHost(rom + "/levels/deep/map.bin"), original);
  EXPECT_EQ(readHost(ram + "/levels/deep/map.bin"), "NEW" + original.substr(3));
  // From now on the drive-less name finds the changed copy.
  EXPECT_EQ(readThroughApi("levels/deep/map.bin").substr(0, 3), "NEW");
}

TEST_F(DriveSearch, WritingANewFileCreatesItsRomDirectoriesInRam) {
  // Only rom gets the directory. That is enough for the open to create the same directory in ram
  // and put the new file there.
  makeHostDirectory(rom + "/saves");
  ruqFile* file = ruqFileOpen("saves/slot1.dat", "wb");
  ASSERT_NE(file, nullptr);
  ruqFileWrite("s", 1, 1, file);
  ruqFileClose(file);
  EXPECT_EQ(readHost(ram + "/saves/slot1.dat"), "s");
  EXPECT_FALSE(existsHost(rom + "/saves/slot1.dat"));

  // A directory that no drive has is not invented.
  EXPECT_EQ(ruqFileOpen("nowhere/slot1.dat", "wb"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_NOT_FOUND);
  EXPECT_FALSE(existsHost(ram + "/nowhere"));
}

TEST_F(DriveSearch, NamedWritesGoOnlyWhereTheyAreAllowed) {
  writeHost(rom + "/r.txt", "rom");
  // Both an existing file and a new one fail with ERR_FILE_ACCESS, so the refusal depends on the
  // drive and not on the file. The same r+b open without a drive name would copy the file to ram
  // instead.
  EXPECT_EQ(ruqFileOpen("rom://r.txt", "r+b"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_ACCESS);
  EXPECT_EQ(ruqFileOpen("rom://new.txt", "wb"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_ACCESS);
  EXPECT_FALSE(existsHost(ram + "/r.txt"));  // a named path is never copied
}

TEST_F(DriveSearch, NamesMatchWithoutRegardToCase) {
  makeHostDirectory(rom + "/data");
  writeHost(rom + "/data/level.bin", "level");
  // Drive, directory and file names are each matched without case. The last spelling has no drive
  // name, so the search through the drives has to do the same.
  const char* spellings[] = {"ROM://Data/LEVEL.BIN", "Rom://data/Level.bin", "DATA/level.BIN"};
  for (const char* path : spellings) EXPECT_EQ(readThroughApi(path), "level") << path;

  makeHostDirectory(ram + "/Saves");
  ruqFile* file = ruqFileOpen("ram://SAVES/Slot.dat", "wb");
  ASSERT_NE(file, nullptr);
  ruqFileClose(file);
  // The existing directory keeps its host spelling although the path said SAVES, while the new
  // file takes its spelling from the path.
  EXPECT_TRUE(existsHost(ram + "/Saves/Slot.dat"));
  // A second spelling opens the same file, not a new one.
  file = ruqFileOpen("ram://saves/SLOT.DAT", "wb");
  ASSERT_NE(file, nullptr);
  ruqFileClose(file);
  EXPECT_FALSE(existsHost(ram + "/Saves/SLOT.DAT"));
}

TEST_F(DriveSearch, PathsThatClimbAreRefusedOnEveryNamedDrive) {
  writeHost(scratch + "/outside.txt", "secret");
  const char* paths[] = {"../outside.txt", "ram://../outside.txt", "rom://../outside.txt",
                         "ram://..\\outside.txt", "ram://../../outside.txt"};
  for (const char* path : paths) {
    EXPECT_EQ(ruqFileOpen(path, "rb"), nullptr) << path;
    // ERR_FILE_PATH, not ERR_NOT_FOUND, shows that the path itself was refused and not that the
    // file was missing. A backslash climbs just as a slash does.
    EXPECT_EQ(ruqFileGetError(), ERR_FILE_PATH) << path;
    EXPECT_EQ(ruqFileCheckExists(path), 0) << path;
  }
  // Climbing that ends inside the folder is normal.
  writeHost(ram + "/x.txt", "x");
  EXPECT_EQ(readThroughApi("a/../../x.txt"), "x");
}

TEST_F(DriveSearch, TheRstDriveFindsNothing) {
  EXPECT_EQ(ruqFileOpen("rst://anything", "rb"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_NOT_FOUND);
  EXPECT_EQ(ruqFileCheckExists("rst://anything"), 0);
  EXPECT_EQ(ruqFileOpen("rst://new", "wb"), nullptr);
}

TEST_F(DriveSearch, ExtraDrivesServeOnlyTheirOwnNames) {
  const std::string sd = scratch + "/sd";
  makeHostDirectory(sd);
  ASSERT_EQ(driveSetExtra(0, "sd://", sd.c_str()), 0);
  writeHost(sd + "/a.txt", "sd");

  EXPECT_EQ(readThroughApi("sd://a.txt"), "sd");
  EXPECT_EQ(readThroughApi("SD://A.TXT"), "sd");
  // Extra drives take no part in the search for a name without a drive, so the file on sd stays
  // out of reach here.
  EXPECT_EQ(readThroughApi("a.txt"), "<missing>");
  char out[FILE_HOST_PATH_SIZE];
  ASSERT_EQ(driveHostPath(out, "sd://a.txt", MODE_R, sizeof out, DEV_FILE), 0);
  EXPECT_EQ(std::string(out), sd + "/a.txt");

  ruqFile* file = ruqFileOpen("sd://b.txt", "wb");
  ASSERT_NE(file, nullptr);
  ruqFileClose(file);
  EXPECT_TRUE(existsHost(sd + "/b.txt"));
  EXPECT_EQ(ruqFileOpen("sd://../outside", "wb"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_PATH);

  // A name without a folder is known but serves nothing; a name too long
  // for the table is not taken at all.
  EXPECT_EQ(driveSetExtra(1, "usb://", nullptr), 1);
  // Extra drive n has index 4 + n, so slot 1 gives 5. The name resolves even though the call above
  // returned 1 for want of a folder.
  EXPECT_EQ(driveIndexOfPath("usb://x"), 5);
  EXPECT_EQ(readThroughApi("usb://a.txt"), "<missing>");
  EXPECT_EQ(driveSetExtra(1, "a-very-long-name://", sd.c_str()), 1);
  EXPECT_EQ(driveIndexOfPath("a-very-long-name://a.txt"), -1);
}

TEST_F(DriveSearch, ExtraDrivesComeFromTheSettings) {
  const std::string sd = scratch + "/sd";
  const std::string usb = scratch + "/usb";
  makeHostDirectory(sd);
  makeHostDirectory(usb);
  writeHost(usb + "/u.txt", "usb");
  ASSERT_EQ(devicesStart(SW_CONFIG), 0);
  // Drive names are quoted: "//" starts a comment in a plain value.
  const std::string settings = "[RUQ]\nExtraDrive0_ID = \"sd://\"\nExtraDrive0_prefix = " + sd +
                               "\nExtraDrive1_ID = \"usb://\"\nExtraDrive1_prefix = " + usb +
                               "\nExtraDrive2_ID = \"more://\"\nExtraDrive2_prefix = " + sd + "\n";
  ConfigFile* text = configFileOpenMemory(settings.data(), uint32_t(settings.size()));
  ASSERT_EQ(configParseStream(text, "WEBOS", "Phone", 1000, "test"), 0);
  configFileClose(text);
  // Fills the drive table from the parsed settings, so it has to follow the parse and come before
  // the first path that uses these names.
  driveReadExtraDrives();
  EXPECT_EQ(readThroughApi("usb://u.txt"), "usb");
  EXPECT_STREQ(driveNameOf(4), "sd://");
  EXPECT_EQ(driveIndexOfPath("more://x"), -1);  // only two extra drives
}

TEST_F(DriveSearch, HostPathOfADriveLessNameDependsOnTheMode) {
  writeHost(rom + "/music.ogg", "m");
  char out[FILE_HOST_PATH_SIZE];
  ASSERT_EQ(driveHostPath(out, "music.ogg", MODE_R, sizeof out, DEV_FILE), 0);
  EXPECT_EQ(std::string(out), rom + "/music.ogg");
  // MODE_W gives the place where a write would go, so the answer is the ram path although only rom
  // has the file.
  ASSERT_EQ(driveHostPath(out, "music.ogg", MODE_W, sizeof out, DEV_FILE), 0);
  EXPECT_EQ(std::string(out), ram + "/music.ogg");
  // The last argument picks the device that gets the error: the failed lookup shows up on the
  // audio device and leaves the file device without one.
  EXPECT_EQ(driveHostPath(out, "missing.ogg", MODE_R, sizeof out, DEV_AUDIO), 1);
  EXPECT_EQ(ruqAudioGetError(), ERR_NOT_FOUND);
  EXPECT_EQ(ruqFileGetError(), ERR_NONE);
}

TEST_F(DriveSearch, DriveNamesAndFoldersFollowTheRoots) {
  EXPECT_EQ(driveIndexOfPath("ROM://x"), 0);
  EXPECT_EQ(driveIndexOfPath("raw:///x"), 3);
  EXPECT_EQ(driveIndexOfPath("rst://x"), -1);
  EXPECT_EQ(driveIndexOfPath("x"), -1);
  EXPECT_STREQ(driveNameOf(1), "ram://");
  EXPECT_STREQ(driveRootOf(3), "");
  EXPECT_EQ(std::string(driveRootOf(0)), rom);
  // A null root takes the drive out of use: its name no longer resolves, and the search for names
  // without a drive skips its folder even though the host file is there.
  driveSetRoot("rom://", nullptr);
  EXPECT_EQ(driveNameOf(0), nullptr);
  EXPECT_EQ(driveIndexOfPath("rom://x"), -1);
  writeHost(rom + "/f", "f");
  EXPECT_EQ(readThroughApi("f"), "<missing>");
}

TEST_F(DriveSearch, UnsettingADriveClosesItsFiles) {
  writeHost(rom + "/f", "f");
  ruqFile* file = ruqFileOpen("rom://f", "rb");
  ASSERT_NE(file, nullptr);
  // Taking the root away closes the files open on that drive, so the handle is dead from here on
  // and closing it again is a parameter error.
  driveSetRoot("rom://", nullptr);
  EXPECT_EQ(ruqFileClose(file), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
}

TEST_F(DriveSearch, RawPathsAreHostPaths) {
  writeHost(scratch + "/host.txt", "host");
  const std::string path = "raw://" + scratch + "/host.txt";
  EXPECT_EQ(readThroughApi(path.c_str()), "host");
  // The last argument, 1, makes fileOpen take the name as a host path with no drive name in front.
  // fileSizeByName below has the same switch.
  ruqFile* file = fileOpen((scratch + "/host.txt").c_str(), "rb", 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(file), "host");
  ruqFileClose(file);
  EXPECT_EQ(fileSizeByName((scratch + "/host.txt").c_str(), 1), 4);
}

}  // namespace
