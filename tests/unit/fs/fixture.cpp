#include "fixture.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/device.h"
#include "core/error.h"

namespace fstest {

void writeHost(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

std::string readHost(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return "<missing>";
  std::string bytes;
  char piece[4096];
  size_t got;
  while ((got = fread(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, got);
  fclose(file);
  return bytes;
}

bool existsHost(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

void makeHostDirectory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path; }

void removeTree(const std::string& path) {
  // FTW_DEPTH hands over a folder's content before the folder itself, because remove() fails on a
  // folder that is not empty; FTW_PHYS has links removed, not followed. The result is dropped, so
  // a missing path is no error.
  nftw(
      path.c_str(),
      [](const char* name, const struct stat*, int, struct FTW*) { return remove(name); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

void Drives::SetUp() {
  // mkdtemp fills in the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/zvfs-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  scratch = pattern;
  rom = scratch + "/rom";
  ram = scratch + "/ram";
  makeHostDirectory(rom);
  makeHostDirectory(ram);
  ASSERT_EQ(devicesStart(SW_ERROR | SW_FILE), 0);
  driveSetRoot("rom://", rom.c_str());
  driveSetRoot("ram://", ram.c_str());
  errorEnableForApp();
}

void Drives::TearDown() {
  errorDisableForApp();
  devicesStop(DEVICES_ALL);
  removeTree(scratch);
}

std::string Drives::readAll(ruqFile* file) {
  std::string bytes;
  char piece[300];
  uint32_t got;
  while ((got = ruqFileRead(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, got);
  return bytes;
}

std::string Drives::readThroughApi(const char* path, const char* mode) {
  ruqFile* file = ruqFileOpen(path, mode);
  if (!file) return "<missing>";
  std::string bytes = readAll(file);
  ruqFileClose(file);
  return bytes;
}

}  // namespace fstest
