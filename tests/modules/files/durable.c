// Files as a C programmer expects them: a name query or change after
// buffered writes sees those writes and is not undone by them later; the C
// library's ftruncate, truncate, fsync, fdatasync and sleeps; rename over
// an existing file; the SDK's atomic save.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <ruq/ruq.h>
#include <ruq/save.h>

#include "ruqtest.h"

static char block[4096];

static long sizeOf(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? (long)info.st_size : -1;
}

static int contentIs(const char* path, const char* expected) {
  char text[64] = {0};
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  size_t got = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  return got == strlen(expected) && memcmp(text, expected, got) == 0;
}

static int writeWhole(const char* path, const char* text) {
  FILE* file = fopen(path, "wb");
  if (!file) return 0;
  fputs(text, file);
  return fclose(file) == 0;
}

#define CHECK_FAILS(call, expected) \
  do {                              \
    errno = 0;                      \
    RUQ_CHECK_EQ((call), -1);       \
    RUQ_CHECK_EQ(errno, expected);  \
  } while (0)

// Bytes the host still buffers (300 of them: fewer than its buffer holds)
// count for every query by name, and a truncation by name sticks when the
// file is closed later.
static void namesSeeBufferedBytes(void) {
  ruqFile* file = ruqFileOpen("ram://buffered.dat", "wb");
  RUQ_CHECK(file != 0);
  if (!file) return;
  RUQ_CHECK_EQ(ruqFileWrite(block, 1, 300, file), 300);
  RUQ_CHECK_EQ(ruqFileGetFileInt("ram://buffered.dat", RUQ_FILE_SIZE), 300);
  RUQ_CHECK_EQ(ruqFileWrite(block, 1, 300, file), 300);
  RUQ_CHECK_EQ(ruqFileTruncate("buffered.dat", 100), 0);  // the same file by another form of its name
  RUQ_CHECK_EQ(ruqFileClose(file), 0);
  RUQ_CHECK_EQ(ruqFileGetFileInt("ram://buffered.dat", RUQ_FILE_SIZE), 100);

  // A rename sees them too: the bytes are under the new name at once.
  file = ruqFileOpen("ram://moved.dat", "wb");
  RUQ_CHECK(file != 0);
  if (!file) return;
  RUQ_CHECK_EQ(ruqFileWrite(block, 1, 200, file), 200);
  RUQ_CHECK_EQ(ruqFileRename("ram://moved.dat", "ram://moved2.dat"), 0);
  RUQ_CHECK_EQ(ruqFileGetFileInt("ram://moved2.dat", RUQ_FILE_SIZE), 200);
  RUQ_CHECK_EQ(ruqFileClose(file), 0);
  RUQ_CHECK_EQ(ruqFileGetFileInt("ram://moved2.dat", RUQ_FILE_SIZE), 200);

  // The same through the C library: stat after fwrite and fflush.
  FILE* stream = fopen("ram://stat.dat", "wb");
  RUQ_CHECK(stream != 0);
  if (!stream) return;
  RUQ_CHECK_EQ(fwrite(block, 1, 300, stream), 300);
  RUQ_CHECK_EQ(fflush(stream), 0);
  RUQ_CHECK_EQ(sizeOf("ram://stat.dat"), 300);
  RUQ_CHECK_EQ(truncate("ram://stat.dat", 100), 0);
  RUQ_CHECK_EQ(fclose(stream), 0);
  RUQ_CHECK_EQ(sizeOf("ram://stat.dat"), 100);
}

static void truncations(void) {
  RUQ_CHECK(writeWhole("ram://cut.txt", "0123456789"));
  int fd = open("ram://cut.txt", O_RDWR);
  RUQ_CHECK(fd >= 0);
  if (fd < 0) return;
  RUQ_CHECK_EQ(write(fd, "abc", 3), 3);
  RUQ_CHECK_EQ(ftruncate(fd, 5), 0);
  struct stat info;
  RUQ_CHECK_EQ(fstat(fd, &info), 0);
  RUQ_CHECK_EQ(info.st_size, 5);
  // The position stays at 3; growing fills with zeros.
  RUQ_CHECK_EQ(lseek(fd, 0, SEEK_CUR), 3);
  RUQ_CHECK_EQ(ftruncate(fd, 8), 0);
  RUQ_CHECK_EQ(close(fd), 0);
  char text[16] = {0};
  FILE* file = fopen("ram://cut.txt", "rb");
  RUQ_CHECK(file != 0);
  if (file) {
    RUQ_CHECK_EQ(fread(text, 1, sizeof text, file), 8);
    RUQ_CHECK(memcmp(text, "abc34\0\0\0", 8) == 0);
    fclose(file);
  }

  RUQ_CHECK_EQ(truncate("ram://cut.txt", 2), 0);
  RUQ_CHECK(contentIs("ram://cut.txt", "ab"));
  RUQ_CHECK_EQ(mkdir("ram://cutdir", 0700), 0);

  int reader = open("ram://cut.txt", O_RDONLY);
  RUQ_CHECK(reader >= 0);
  CHECK_FAILS(ftruncate(reader, 0), EINVAL);
  CHECK_FAILS(ftruncate(reader, -1), EINVAL);
  close(reader);
  CHECK_FAILS(ftruncate(99, 0), EBADF);
  CHECK_FAILS(truncate("ram://no-such-file.txt", 0), ENOENT);
  CHECK_FAILS(truncate("ram://cutdir", 0), EISDIR);
  CHECK_FAILS(truncate("ram://cut.txt", -1), EINVAL);
  RUQ_CHECK(contentIs("ram://cut.txt", "ab"));
}

static void syncs(void) {
  FILE* file = fopen("ram://synced.dat", "wb");
  RUQ_CHECK(file != 0);
  if (!file) return;
  RUQ_CHECK_EQ(fwrite(block, 1, 40, file), 40);
  RUQ_CHECK_EQ(fflush(file), 0);
  RUQ_CHECK_EQ(fsync(fileno(file)), 0);
  RUQ_CHECK_EQ(fwrite(block, 1, 60, file), 60);
  RUQ_CHECK_EQ(fflush(file), 0);
  RUQ_CHECK_EQ(fdatasync(fileno(file)), 0);
  RUQ_CHECK_EQ(sizeOf("ram://synced.dat"), 100);
  RUQ_CHECK_EQ(fclose(file), 0);
  RUQ_CHECK_EQ(fsync(1), 0);
  CHECK_FAILS(fsync(99), EBADF);
  CHECK_FAILS(fdatasync(99), EBADF);
  // A full disk shows at the write that sends the bytes on.
  int full = open("raw:///dev/full", O_WRONLY);
  RUQ_CHECK(full >= 0);
  if (full >= 0) {
    CHECK_FAILS(write(full, "x", 1), ENOSPC);
    close(full);
  }
}

static void renameReplaces(void) {
  RUQ_CHECK(writeWhole("ram://old.txt", "old"));
  RUQ_CHECK(writeWhole("ram://new.txt", "new"));
  RUQ_CHECK_EQ(rename("ram://new.txt", "ram://old.txt"), 0);
  RUQ_CHECK(contentIs("ram://old.txt", "new"));
  RUQ_CHECK_EQ(access("ram://new.txt", F_OK), -1);
  RUQ_CHECK_EQ(mkdir("ram://adir", 0700), 0);
  CHECK_FAILS(rename("ram://old.txt", "ram://adir"), EISDIR);
  CHECK_FAILS(rename("ram://none.txt", "ram://old.txt"), ENOENT);
  RUQ_CHECK(contentIs("ram://old.txt", "new"));
}

static void atomicSaves(void) {
  static const char big[] = "a second save, longer than the first";
  RUQ_CHECK_EQ(ruqSaveFile("ram://game.sav", "first", 5), 0);
  RUQ_CHECK(contentIs("ram://game.sav", "first"));
  FILE* save = ruqSaveBegin("ram://game.sav");
  RUQ_CHECK(save != 0);
  if (save) {
    RUQ_CHECK(fputs(big, save) >= 0);
    RUQ_CHECK(contentIs("ram://game.sav", "first"));  // nothing changes before the commit
    RUQ_CHECK_EQ(ruqSaveCommit(save), 0);
  }
  RUQ_CHECK(contentIs("ram://game.sav", big));
  save = ruqSaveBegin("ram://game.sav");
  RUQ_CHECK(save != 0);
  if (save) {
    fputs("given up", save);
    ruqSaveCancel(save);
  }
  RUQ_CHECK(contentIs("ram://game.sav", big));
  RUQ_CHECK_EQ(access("ram://game.sav.tmp", F_OK), -1);
  // A drive-less save lands on the RAM drive like any write.
  RUQ_CHECK_EQ(ruqSaveFile("plain.sav", "p", 1), 0);
  RUQ_CHECK(contentIs("ram://plain.sav", "p"));
  errno = 0;
  RUQ_CHECK_EQ(ruqSaveFile("ram://missing-folder/x.sav", "x", 1), -1);
  RUQ_CHECK_EQ(errno, ENOENT);
}

static int timerFired;
static void onTimer(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  timerFired++;
}

// Each sleep lasts at least as long as asked and yields meanwhile: a timer
// due during it fires (timers fire only in a yield).
static void sleeps(void) {
  static const struct {
    const char* name;
    int ms;
  } rows[] = {{"usleep", 30}, {"nanosleep", 25}, {"sleep", 1000}};
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    timerFired = 0;
    RUQ_CHECK_EQ(ruqTimerSet(5, onTimer, 0), 0);
    const int64_t start = ruqTimerGetMs();
    int result = -1;
    if (i == 0) result = usleep((useconds_t)rows[i].ms * 1000);
    if (i == 1) {
      struct timespec request = {0, (long)rows[i].ms * 1000000L};
      struct timespec left = {7, 7};
      result = nanosleep(&request, &left);
      RUQ_CHECK(left.tv_sec == 0 && left.tv_nsec == 0);
    }
    if (i == 2) result = (int)sleep(1);
    const int64_t slept = ruqTimerGetMs() - start;
    if (!RUQ_CHECK_EQ(result, 0) | !RUQ_CHECK(slept >= rows[i].ms) | !RUQ_CHECK_EQ(timerFired, 1))
      ruqDebugTraceLine(rows[i].name);
  }
  struct timespec bad = {0, 1000000000L};
  CHECK_FAILS(nanosleep(&bad, 0), EINVAL);
}

int main(void) {
  for (unsigned i = 0; i < sizeof block; i++) block[i] = (char)('a' + i % 26);
  namesSeeBufferedBytes();
  truncations();
  syncs();
  renameReplaces();
  atomicSaves();
  sleeps();
  return ruqTestExit();
}
