// opendir and friends over the File device's directory lists. The host's
// list cannot go back, so rewinddir and seekdir open it again and step
// forward to the place asked; telldir is the number of names read.
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <reent.h>

#include <ruq/errors.h>
#include <ruq/file.h>

#undef errno
extern int errno;

int __ruq_errno_of_file_error(int32_t code);

struct __ruq_dir {
  ruqFileList* list;
  long position;
  struct dirent entry;
  char path[];
};

static void setErrno(int code) {
  errno = code;
  _REENT->_errno = code;
}

DIR* opendir(const char* path) {
  if (!path) {
    setErrno(EFAULT);
    return NULL;
  }
  if (!*path) {
    setErrno(ENOENT);
    return NULL;
  }
  int64_t isDirectory = ruqFileGetFileInt(path, RUQ_FILE_IS_DIRECTORY);
  if (isDirectory == 0) {
    setErrno(ruqFileCheckExists(path) ? ENOTDIR : ENOENT);
    return NULL;
  }
  size_t length = strlen(path) + 1;
  DIR* dir = malloc(sizeof *dir + length);
  if (!dir) {
    setErrno(ENOMEM);
    return NULL;
  }
  memcpy(dir->path, path, length);
  dir->position = 0;
  dir->list = ruqFileListDirectory(path);
  if (!dir->list) {
    int32_t code = ruqFileGetError();
    free(dir);
    setErrno(code ? __ruq_errno_of_file_error(code) : ENOENT);
    return NULL;
  }
  return dir;
}

struct dirent* readdir(DIR* dir) {
  if (!dir) {
    setErrno(EBADF);
    return NULL;
  }
  // The end of the list is no error: errno stays as it was.
  if (!dir->list || ruqFileListNext(dir->list, dir->entry.d_name, sizeof dir->entry.d_name) != 0) return NULL;
  dir->position++;
  dir->entry.d_ino = (ino_t)dir->position;
  dir->entry.d_type = DT_UNKNOWN;
  return &dir->entry;
}

int readdir_r(DIR* dir, struct dirent* entry, struct dirent** result) {
  if (!dir) return EBADF;
  struct dirent* next = readdir(dir);
  if (next) {
    *entry = *next;
    *result = entry;
  } else {
    *result = NULL;
  }
  return 0;
}

long telldir(DIR* dir) { return dir ? dir->position : -1; }

void seekdir(DIR* dir, long position) {
  if (!dir) return;
  if (dir->list) ruqFileListClose(dir->list);
  dir->list = ruqFileListDirectory(dir->path);
  dir->position = 0;
  while (dir->position < position && readdir(dir)) {
  }
}

void rewinddir(DIR* dir) { seekdir(dir, 0); }

int closedir(DIR* dir) {
  if (!dir) {
    setErrno(EBADF);
    return -1;
  }
  if (dir->list) ruqFileListClose(dir->list);
  free(dir);
  return 0;
}
