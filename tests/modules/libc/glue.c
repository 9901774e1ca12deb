// The SDK's file glue as a C program meets it: the errno value of every
// error the File device reports, each one provoked for real where a module
// can provoke it, and temporary files on the RAM drive.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

// The glue's table, reached under its internal name.
int __ruq_errno_of_file_error(int32_t code);

// Every error code the File device has, with the errno a C program should
// see for it (an unknown code gives EIO).
static void checkTable(void) {
  static const struct {
    int32_t code;
    int expected;
  } rows[] = {
      {ERR_PARAM, EINVAL},         {ERR_TOO_MANY, EMFILE},         {ERR_ALREADY, EEXIST},
      {ERR_NOT_FOUND, ENOENT},     {ERR_UNAVAIL, ENODEV},          {ERR_DATA, EIO},
      {ERR_UNSUPPORTED, ENOTSUP},  {ERR_MEM, ENOMEM},              {ERR_SYSTEM, EIO},
      {ERR_FILE_DRIVE, ENOENT},    {ERR_FILE_PATH, ENAMETOOLONG},  {ERR_FILE_WRITE, ENOSPC},
      {ERR_FILE_MODE, EINVAL},     {ERR_FILE_EXISTS, EEXIST},      {ERR_FILE_NOT_EMPTY, ENOTEMPTY},
      {ERR_FILE_ACCESS, EACCES},   {ERR_FILE_LIST_END, ENOENT},    {ERR_FILE_EOF, EIO},
      {4711, EIO},
  };
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    if (!RUQ_CHECK_EQ(__ruq_errno_of_file_error(rows[i].code), rows[i].expected)) {
      char note[64];
      snprintf(note, sizeof note, "  (the row of host error %d)", (int)rows[i].code);
      ruqDebugTraceLine(note);
    }
  }
}

static FILE* writeFile(const char* path, const char* text) {
  FILE* file = fopen(path, "w");
  if (file) fputs(text, file);
  return file;
}

// An open call that must fail: errno says why.
#define CHECK_OPEN_FAILS(path, mode, expected)            \
  do {                                                    \
    errno = 0;                                            \
    FILE* file_ = fopen(path, mode);                      \
    RUQ_CHECK(file_ == NULL);                             \
    if (file_) fclose(file_);                             \
    RUQ_CHECK_EQ(errno, expected);                        \
  } while (0)

#define CHECK_FAILS(call, expected) \
  do {                              \
    errno = 0;                      \
    RUQ_CHECK_EQ(call, -1);         \
    RUQ_CHECK_EQ(errno, expected);  \
  } while (0)

static void checkRealErrors(void) {
  // Not found, on a drive and off one, and on a drive without a folder.
  CHECK_OPEN_FAILS("missing.txt", "r", ENOENT);
  CHECK_OPEN_FAILS("ram://missing/inner.txt", "r", ENOENT);
  CHECK_OPEN_FAILS("rst://save.dat", "w", ENOENT);
  CHECK_FAILS(remove("ram://missing.txt"), ENOENT);
  // Over 127 characters: too long, for every call that takes a path.
  char longName[200];
  memset(longName, 'n', sizeof longName - 1);
  longName[sizeof longName - 1] = 0;
  CHECK_OPEN_FAILS(longName, "w", ENAMETOOLONG);
  CHECK_OPEN_FAILS(longName, "r", ENAMETOOLONG);
  CHECK_FAILS(mkdir(longName, 0700), ENAMETOOLONG);
  CHECK_FAILS(remove(longName), ENAMETOOLONG);
  CHECK_FAILS(rename("data.txt", longName), ENAMETOOLONG);
  struct stat st;
  CHECK_FAILS(stat(longName, &st), ENAMETOOLONG);
  CHECK_FAILS(stat("ram://missing.txt", &st), ENOENT);
  // A path that climbs out of its drive is refused, not "too long".
  CHECK_OPEN_FAILS("ram://../outside.txt", "w", EACCES);
  // Exists already.
  FILE* first = writeFile("ram://first.txt", "first");
  RUQ_CHECK(first != NULL);
  if (first) fclose(first);
  FILE* second = writeFile("ram://second.txt", "second");
  RUQ_CHECK(second != NULL);
  if (second) fclose(second);
  errno = 0;
  RUQ_CHECK_EQ(open("ram://first.txt", O_WRONLY | O_CREAT | O_EXCL, 0600), -1);
  RUQ_CHECK_EQ(errno, EEXIST);
  // rename replaces an existing file, as POSIX has it; a folder stays.
  RUQ_CHECK_EQ(rename("ram://second.txt", "ram://first.txt"), 0);
  RUQ_CHECK_EQ(mkdir("ram://folder", 0700), 0);
  CHECK_FAILS(mkdir("ram://folder", 0700), EEXIST);
  CHECK_FAILS(rename("ram://first.txt", "ram://folder"), EISDIR);
  // A folder is not a file.
  CHECK_OPEN_FAILS("ram://folder", "w", EISDIR);
  CHECK_OPEN_FAILS("ram://folder", "r", EISDIR);
  // A folder that still holds a file.
  FILE* inner = writeFile("ram://folder/inner.txt", "inner");
  RUQ_CHECK(inner != NULL);
  if (inner) fclose(inner);
  CHECK_FAILS(rmdir("ram://folder"), ENOTEMPTY);
  CHECK_FAILS(remove("ram://folder"), ENOTEMPTY);
  CHECK_FAILS(rmdir("ram://first.txt"), ENOTDIR);
  RUQ_CHECK_EQ(remove("ram://folder/inner.txt"), 0);
  RUQ_CHECK_EQ(remove("ram://folder"), 0);
  // A file another handle is writing is busy; a read-only drive refuses.
  FILE* held = fopen("ram://held.txt", "w");
  RUQ_CHECK(held != NULL);
  CHECK_OPEN_FAILS("ram://held.txt", "w", EBUSY);
  CHECK_OPEN_FAILS("ram://held.txt", "r", EBUSY);
  if (held) fclose(held);
  // Writing to a file opened for reading; renaming across drives.
  int reader = open("ram://first.txt", O_RDONLY);
  RUQ_CHECK(reader >= 0);
  CHECK_FAILS(write(reader, "x", 1), EBADF);
  close(reader);
  CHECK_FAILS(rename("ram://first.txt", "raw:///tmp/libc-glue-never-written.txt"), EXDEV);
  // A full disk: the data the host buffered fails at the close, a write
  // larger than its buffer at once.
  FILE* full = fopen("raw:///dev/full", "w");
  RUQ_CHECK(full != NULL);
  if (full) {
    RUQ_CHECK(fputs("ten bytes!", full) >= 0);
    errno = 0;
    RUQ_CHECK_EQ(fclose(full), EOF);
    RUQ_CHECK_EQ(errno, ENOSPC);
  }
  int fullFd = open("raw:///dev/full", O_WRONLY);
  RUQ_CHECK(fullFd >= 0);
  if (fullFd >= 0) {
    static char block[100000];
    CHECK_FAILS(write(fullFd, block, sizeof block), ENOSPC);
    close(fullFd);
  }
  // Too many open files.
  int fds[40];
  int opened = 0;
  errno = 0;
  while (opened < 40 && (fds[opened] = open("ram://first.txt", O_RDONLY)) >= 0) opened++;
  RUQ_CHECK(opened >= 20 && opened < 40);
  RUQ_CHECK_EQ(errno, EMFILE);
  for (int i = 0; i < opened; i++) close(fds[i]);
}

static int countTempFiles(void) {
  ruqFileList* list = ruqFileListDirectory("ram://tmp");
  if (!list) return -1;
  int count = 0;
  char name[128];
  while (ruqFileListNext(list, name, sizeof name) == 0) count++;
  ruqFileListClose(list);
  return count;
}

static void checkTemporaryFiles(void) {
  RUQ_CHECK_EQ(ruqFileGetFileInt("ram://tmp", RUQ_FILE_IS_DIRECTORY), 0);
  char name[L_tmpnam];
  RUQ_CHECK(tmpnam(name) == name);
  RUQ_CHECK(strncmp(name, "ram://tmp/", 10) == 0);
  RUQ_CHECK_EQ(ruqFileGetFileInt("ram://tmp", RUQ_FILE_IS_DIRECTORY), 1);
  char* other = tmpnam(NULL);
  RUQ_CHECK(other != NULL && strcmp(other, name) != 0);
  FILE* named = fopen(name, "w+");
  RUQ_CHECK(named != NULL);
  if (named) {
    RUQ_CHECK(fputs("by name", named) >= 0);
    RUQ_CHECK_EQ(ruqFileCheckExists(name), 1);
    fclose(named);
    RUQ_CHECK_EQ(remove(name), 0);
  }

  FILE* temp = tmpfile();
  RUQ_CHECK(temp != NULL);
  if (!temp) return;
  RUQ_CHECK_EQ(fprintf(temp, "scratch %d\n", 42), 11);
  rewind(temp);
  char line[32] = {0};
  RUQ_CHECK(fgets(line, sizeof line, temp) != NULL);
  RUQ_CHECK_STR(line, "scratch 42\n");
  RUQ_CHECK_EQ(countTempFiles(), 1);
  RUQ_CHECK_EQ(fclose(temp), 0);
  RUQ_CHECK_EQ(countTempFiles(), 0);

  // Two at once are two files; this one is left open for the end of the
  // module to remove.
  FILE* a = tmpfile();
  FILE* b = tmpfile();
  RUQ_CHECK(a != NULL && b != NULL);
  RUQ_CHECK_EQ(countTempFiles(), 2);
  if (b) fclose(b);
  if (a) fputs("left open", a);
}

int main(void) {
  checkTable();
  checkRealErrors();
  checkTemporaryFiles();
  return ruqTestExit();
}
