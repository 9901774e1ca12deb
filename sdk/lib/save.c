// Saves that replace the old one in a single step (<ruq/save.h>): a
// temporary file in the same folder, synced to the disk, renamed over the
// save by the host's replacement (the C library's rename).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <ruq/save.h>

enum { SAVES_AT_ONCE = 4 };
static const char tempSuffix[] = ".tmp";

typedef struct {
  FILE* stream;  // null: the slot is free
  char* path;    // the save's name and, in the same block, the temporary one
  char* tempPath;
} PendingSave;

static PendingSave pending[SAVES_AT_ONCE];

static PendingSave* pendingOf(FILE* stream) {
  for (int slot = 0; stream && slot < SAVES_AT_ONCE; slot++) {
    if (pending[slot].stream == stream) return &pending[slot];
  }
  return 0;
}

FILE* ruqSaveBegin(const char* path) {
  if (!path) {
    errno = EFAULT;
    return 0;
  }
  PendingSave* save = 0;
  for (int slot = 0; !save && slot < SAVES_AT_ONCE; slot++) {
    if (!pending[slot].stream) save = &pending[slot];
  }
  if (!save) {
    errno = EMFILE;
    return 0;
  }
  const size_t length = strlen(path);
  char* names = malloc(2 * length + sizeof tempSuffix + 1);
  if (!names) {
    errno = ENOMEM;
    return 0;
  }
  save->path = names;
  save->tempPath = names + length + 1;
  memcpy(save->path, path, length + 1);
  memcpy(save->tempPath, path, length);
  memcpy(save->tempPath + length, tempSuffix, sizeof tempSuffix);
  // "wb" empties what a stopped save may have left under this name.
  save->stream = fopen(save->tempPath, "wb");
  if (!save->stream) {
    const int error = errno;
    free(names);
    save->path = save->tempPath = 0;
    errno = error;
  }
  return save->stream;
}

static void pendingRelease(PendingSave* save) {
  free(save->path);
  save->stream = 0;
  save->path = save->tempPath = 0;
}

int ruqSaveCommit(FILE* stream) {
  PendingSave* save = pendingOf(stream);
  if (!save) {
    errno = EINVAL;
    return -1;
  }
  // Every byte on the disk before the name points at it: otherwise a power
  // cut after the rename could leave the save empty.
  int failed = fflush(stream) != 0 || ferror(stream) || fsync(fileno(stream)) != 0;
  int error = errno;
  if (fclose(stream) != 0 && !failed) {
    failed = 1;
    error = errno;
  }
  if (!failed && rename(save->tempPath, save->path) != 0) {
    failed = 1;
    error = errno;
  }
  if (failed) remove(save->tempPath);
  pendingRelease(save);
  if (!failed) return 0;
  errno = error;
  return -1;
}

void ruqSaveCancel(FILE* stream) {
  PendingSave* save = pendingOf(stream);
  if (!save) return;
  fclose(stream);
  remove(save->tempPath);
  pendingRelease(save);
}

int ruqSaveFile(const char* path, const void* data, size_t size) {
  FILE* stream = ruqSaveBegin(path);
  if (!stream) return -1;
  if (size > 0 && fwrite(data, 1, size, stream) != size) {
    const int error = errno;
    ruqSaveCancel(stream);
    errno = error;
    return -1;
  }
  return ruqSaveCommit(stream);
}
