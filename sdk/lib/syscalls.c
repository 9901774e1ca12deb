// The C library's system interface (newlib's syscall stubs), served by the
// runtime interface of the host: files through the File API, standard output
// and error as trace lines, memory from the application memory manager,
// time from the Timer device (the sleeps yield to the host), exit through
// ruqDeviceExit. What a program writes reaches the host's file when the
// write returns, as on any POSIX system: a crash or a kill after it loses
// none of it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <reent.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <ruq/debug.h>
#include <ruq/device.h>
#include <ruq/ext.h>
#include <ruq/file.h>
#include <ruq/memory.h>
#include <ruq/timer.h>

#undef errno
extern int errno;

enum {
  FIRST_FILE = 3,  // 0 to 2 are the standard streams
  MAX_FILES = 32,
};

static ruqFile* files[MAX_FILES];

// Both places: newlib's reentrant wrappers (_open_r, ...) copy the global
// into the program's errno, and the calls without one (mkdir, rmdir,
// rename) must set the program's errno themselves.
static int setErrno(int code) {
  errno = code;
  _REENT->_errno = code;
  return -1;
}

// What each error of the File device means to a C program. Where one host
// code covers several causes the callers below look closer: a path the host
// refuses is too long only when it is, and a refused open is "busy" when
// the file could be written (another handle holds it) but "denied" when it
// cannot (a read-only drive).
static const struct {
  int32_t code;
  int errnoValue;
} fileErrnoTable[] = {
    {ERR_PARAM, EINVAL},
    {ERR_TOO_MANY, EMFILE},
    {ERR_ALREADY, EEXIST},
    {ERR_NOT_FOUND, ENOENT},
    {ERR_UNAVAIL, ENODEV},
    {ERR_DATA, EIO},
    {ERR_UNSUPPORTED, ENOTSUP},
    {ERR_MEM, ENOMEM},
    {ERR_SYSTEM, EIO},
    {ERR_FILE_DRIVE, ENOENT},
    {ERR_FILE_PATH, ENAMETOOLONG},
    {ERR_FILE_WRITE, ENOSPC},
    {ERR_FILE_MODE, EINVAL},
    {ERR_FILE_EXISTS, EEXIST},
    {ERR_FILE_NOT_EMPTY, ENOTEMPTY},
    {ERR_FILE_ACCESS, EACCES},
    {ERR_FILE_LIST_END, ENOENT},
    {ERR_FILE_EOF, EIO},
};

// Public for the SDK's own tests, under a name no program uses.
int __ruq_errno_of_file_error(int32_t code) {
  for (unsigned i = 0; i < sizeof fileErrnoTable / sizeof fileErrnoTable[0]; i++) {
    if (fileErrnoTable[i].code == code) return fileErrnoTable[i].errnoValue;
  }
  return EIO;
}

static int fileErrno(void) { return __ruq_errno_of_file_error(ruqFileGetError()); }

// Ordinary paths hold at most 127 characters, "raw://" paths 4095.
static int pathTooLong(const char* path) {
  size_t limit = strncmp(path, "raw://", 6) == 0 ? 4095 : 127;
  return strlen(path) > limit;
}

// A path error is a length error only when the path is too long; the other
// paths the host refuses climb out of their drive.
static int pathErrno(const char* path, int fallback) {
  if (fallback != ENAMETOOLONG) return fallback;
  return pathTooLong(path) ? ENAMETOOLONG : EACCES;
}

static ruqFile* fileOf(int fd) {
  if (fd < FIRST_FILE || fd >= FIRST_FILE + MAX_FILES) return 0;
  return files[fd - FIRST_FILE];
}

// The host's calls for lasting files (sync, resize, replace), asked for
// once; null on a host without them.
static const ruqExtFileTable* fileExtension(void) {
  static ruqExtFileTable table;
  static int state;  // 0 not asked yet, 1 there, -1 missing
  if (state == 0) state = ruqExtGet(RUQ_EXT_FILE, &table, (int32_t)sizeof table) == 0 ? 1 : -1;
  return state > 0 ? &table : 0;
}

// Standard output and error (console.c).
void __ruqConsoleWrite(int fd, const char* data, int length);
void __ruqConsoleFlush(int fd);

// Temporary files: names in a folder of the RAM drive that is made when
// first needed; a tmpfile() file is deleted when it is closed, or at the
// latest when the module ends.
#define TEMP_FOLDER "ram://tmp"
enum { TEMP_NAME_SIZE = 40 };
static char tempNames[MAX_FILES][TEMP_NAME_SIZE];  // per slot: delete at close
static unsigned tempCounter;

static int makeTempName(char* name) {
  if (ruqFileGetFileInt(TEMP_FOLDER, RUQ_FILE_IS_DIRECTORY) != 1 && ruqFileMakeDirectory(TEMP_FOLDER) != 0) {
    return setErrno(fileErrno());
  }
  for (int tries = 0; tries < 10000; tries++) {
    snprintf(name, TEMP_NAME_SIZE, TEMP_FOLDER "/tmp%u_%u", (unsigned)(ruqTimerGetMs() & 0xFFFF), ++tempCounter);
    if (!ruqFileCheckExists(name)) return 0;
  }
  return setErrno(EEXIST);
}

char* tmpnam(char* buffer) {
  static char name[L_tmpnam];
  if (!buffer) buffer = name;
  return makeTempName(buffer) == 0 ? buffer : 0;
}

char* _tmpnam_r(struct _reent* reent, char* buffer) {
  (void)reent;
  return tmpnam(buffer);
}

FILE* tmpfile(void) {
  char name[TEMP_NAME_SIZE];
  if (makeTempName(name) != 0) return 0;
  int fd = open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return 0;
  FILE* file = fdopen(fd, "w+b");
  if (!file) {
    close(fd);
    ruqFileDelete(name);
    return 0;
  }
  strcpy(tempNames[fd - FIRST_FILE], name);
  return file;
}

FILE* _tmpfile_r(struct _reent* reent) {
  (void)reent;
  return tmpfile();
}

int _open(const char* path, int flags, int mode) {
  (void)mode;
  int slot = 0;
  while (slot < MAX_FILES && files[slot]) slot++;
  if (slot == MAX_FILES) return setErrno(EMFILE);
  if (!path) return setErrno(EFAULT);
  if (pathTooLong(path)) return setErrno(ENAMETOOLONG);
  const int access = flags & O_ACCMODE;
  if (ruqFileGetFileInt(path, RUQ_FILE_IS_DIRECTORY) == 1) return setErrno(EISDIR);
  const int exists = ruqFileCheckExists(path);
  if ((flags & O_CREAT) && (flags & O_EXCL) && exists) return setErrno(EEXIST);
  const char* fileMode;
  if (!(flags & O_CREAT) && !exists) {
    // No regular file: a device ("raw:///dev/full") still opens, and
    // nothing is created.
    fileMode = access == O_RDONLY ? "rb" : "r+b";
  } else if (access == O_RDONLY) {
    fileMode = "rb";
  } else if (flags & O_APPEND) {
    fileMode = access == O_RDWR ? "a+b" : "ab";
  } else if ((flags & O_TRUNC) || !exists) {
    fileMode = access == O_RDWR ? "w+b" : "wb";
  } else {
    fileMode = "r+b";  // write into an existing file without emptying it
  }
  ruqFile* file = ruqFileOpen(path, fileMode);
  if (!file && !(flags & O_CREAT) && !exists) return setErrno(ENOENT);
  if (!file) {
    int code = ruqFileGetError();
    int value = pathErrno(path, __ruq_errno_of_file_error(code));
    if (code == ERR_FILE_ACCESS && exists && access != O_RDONLY &&
        ruqFileGetFileInt(path, RUQ_FILE_WRITABLE) == 1) {
      value = EBUSY;  // another handle has it open
    } else if (code == ERR_FILE_ACCESS && access == O_RDONLY) {
      value = EBUSY;  // a reader only conflicts with a writer
    } else if (code == ERR_DATA && access != O_RDONLY && exists &&
               ruqFileGetFileInt(path, RUQ_FILE_WRITABLE) == 0) {
      value = EACCES;  // the host file refuses writing
    }
    return setErrno(value);
  }
  files[slot] = file;
  tempNames[slot][0] = 0;
  return FIRST_FILE + slot;
}

int _close(int fd) {
  if (fd >= 0 && fd < FIRST_FILE) {
    if (fd > 0) __ruqConsoleFlush(fd);
    return 0;
  }
  ruqFile* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  files[fd - FIRST_FILE] = 0;
  // The close writes out what the host still buffers: a full disk shows
  // here (ENOSPC).
  int result = ruqFileClose(file) == 0 ? 0 : setErrno(fileErrno());
  char* tempName = tempNames[fd - FIRST_FILE];
  if (tempName[0]) {
    ruqFileDelete(tempName);
    tempName[0] = 0;
  }
  return result;
}

int _read(int fd, void* buffer, int length) {
  if (fd == 0) return 0;  // no console input
  ruqFile* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  if (length <= 0) return 0;
  return (int)ruqFileRead(buffer, 1, (uint32_t)length, file);
}

int _write(int fd, const void* buffer, int length) {
  if (fd == 1 || fd == 2) {
    __ruqConsoleWrite(fd, buffer, length);
    return length;
  }
  ruqFile* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  if (length <= 0) return 0;
  uint32_t written = ruqFileWrite(buffer, 1, (uint32_t)length, file);
  // The host keeps small writes in a buffer of its own, shared by all
  // files and written out when another file needs it: flushed data of one
  // file could reach the disk after later data of another, or be lost with
  // the process. The flush sends it on now, in the order of the writes.
  if (written == (uint32_t)length && ruqFileFlush(file) == 0) return length;
  int code = ruqFileGetError();
  // The host refuses writes to a file opened for reading.
  return setErrno(code == ERR_FILE_ACCESS ? EBADF : __ruq_errno_of_file_error(code));
}

int _lseek(int fd, int offset, int whence) {
  ruqFile* file = fileOf(fd);
  if (!file) return setErrno(fd >= 0 && fd < FIRST_FILE ? ESPIPE : EBADF);
  if (ruqFileSeek(file, offset, whence) != 0) return setErrno(EINVAL);
  int32_t position = ruqFileTell(file);
  return position < 0 ? setErrno(EIO) : position;
}

int _fstat(int fd, struct stat* st) {
  memset(st, 0, sizeof *st);
  if (fd >= 0 && fd < FIRST_FILE) {
    st->st_mode = S_IFCHR;
    return 0;
  }
  ruqFile* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  st->st_mode = S_IFREG | 0600;
  st->st_size = ruqFileGetSize(file);
  return 0;
}

int _stat(const char* path, struct stat* st) {
  memset(st, 0, sizeof *st);
  if (!path) return setErrno(EFAULT);
  if (pathTooLong(path)) return setErrno(ENAMETOOLONG);
  if (ruqFileGetFileInt(path, 1) == 1) {
    st->st_mode = S_IFDIR | 0700;
    return 0;
  }
  if (ruqFileGetFileInt(path, 0) != 1) return setErrno(ENOENT);
  st->st_mode = S_IFREG | 0600;
  st->st_size = (off_t)ruqFileGetFileInt(path, 4);
  int64_t written = ruqFileGetFileInt(path, 5);
  if (written >= 0) st->st_mtime = (time_t)(written / 1000);
  return 0;
}

int _isatty(int fd) { return fd >= 0 && fd < FIRST_FILE; }

// The host file beneath a descriptor on the disk: the data alone or with
// the metadata. The standard streams have nothing to sync but their lines.
static int syncDescriptor(int fd, int32_t dataOnly) {
  if (fd >= 0 && fd < FIRST_FILE) {
    if (fd > 0) __ruqConsoleFlush(fd);
    return 0;
  }
  ruqFile* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  const ruqExtFileTable* extension = fileExtension();
  const int32_t failed = extension ? extension->sync(file, dataOnly) : ruqFileFlush(file);
  return failed ? setErrno(fileErrno()) : 0;
}

int fsync(int fd) { return syncDescriptor(fd, 0); }
int fdatasync(int fd) { return syncDescriptor(fd, 1); }

int ftruncate(int fd, off_t length) {
  ruqFile* file = fileOf(fd);
  if (!file) return setErrno(fd >= 0 && fd < FIRST_FILE ? EINVAL : EBADF);
  if (length < 0) return setErrno(EINVAL);
  const ruqExtFileTable* extension = fileExtension();
  if (!extension) return setErrno(ENOSYS);
  if (extension->resize(file, (int32_t)length) == 0) return 0;
  int code = ruqFileGetError();
  // Not open for writing, or not a file the host can resize.
  if (code == ERR_FILE_ACCESS || code == ERR_UNSUPPORTED || code == ERR_PARAM) return setErrno(EINVAL);
  return setErrno(__ruq_errno_of_file_error(code));
}

int truncate(const char* path, off_t length) {
  if (!path) return setErrno(EFAULT);
  if (pathTooLong(path)) return setErrno(ENAMETOOLONG);
  if (length < 0) return setErrno(EINVAL);
  if (ruqFileGetFileInt(path, RUQ_FILE_IS_DIRECTORY) == 1) return setErrno(EISDIR);
  if (!ruqFileCheckExists(path)) return setErrno(ENOENT);
  return ruqFileTruncate(path, (int32_t)length) == 0 ? 0 : setErrno(pathErrno(path, fileErrno()));
}

// ---- Sleeps: the time goes to the host, whose events, timers and
// callbacks run meanwhile; the program never wakes before its time.

static void sleepMilliseconds(int64_t ms) {
  if (ms <= 0) {
    ruqDeviceYield(0);
    return;
  }
  const int64_t until = ruqTimerGetMs() + ms;
  for (;;) {
    const int64_t left = until - ruqTimerGetMs();
    if (left <= 0) return;
    ruqDeviceYield(left > INT32_MAX - 1 ? INT32_MAX - 1 : (int32_t)left);
  }
}

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (!request) return setErrno(EFAULT);
  if (request->tv_sec < 0 || request->tv_nsec < 0 || request->tv_nsec > 999999999L) return setErrno(EINVAL);
  sleepMilliseconds((int64_t)request->tv_sec * 1000 + (request->tv_nsec + 999999L) / 1000000L);
  if (remaining) {
    remaining->tv_sec = 0;
    remaining->tv_nsec = 0;
  }
  return 0;
}

int usleep(useconds_t microseconds) {
  sleepMilliseconds(((int64_t)microseconds + 999) / 1000);
  return 0;
}

unsigned sleep(unsigned seconds) {
  sleepMilliseconds((int64_t)seconds * 1000);
  return 0;
}

// remove() ends here, for directories too.
int _unlink(const char* path) {
  if (!path) return setErrno(EFAULT);
  if (pathTooLong(path)) return setErrno(ENAMETOOLONG);
  if (ruqFileGetFileInt(path, RUQ_FILE_IS_DIRECTORY) == 1) return rmdir(path);
  return ruqFileDelete(path) == 0 ? 0 : setErrno(pathErrno(path, fileErrno()));
}

int rmdir(const char* path) {
  if (!path) return setErrno(EFAULT);
  if (pathTooLong(path)) return setErrno(ENAMETOOLONG);
  if (ruqFileGetFileInt(path, RUQ_FILE_IS_DIRECTORY) != 1)
    return setErrno(ruqFileCheckExists(path) ? ENOTDIR : ENOENT);
  return ruqFileDeleteDirectory(path) == 0 ? 0 : setErrno(pathErrno(path, fileErrno()));
}

// As POSIX has it, a file of the new name is replaced in one step: the
// name holds the old file or the new one at any moment.
int _rename(const char* from, const char* to) {
  if (!from || !to) return setErrno(EFAULT);
  if (pathTooLong(from) || pathTooLong(to)) return setErrno(ENAMETOOLONG);
  const ruqExtFileTable* extension = fileExtension();
  if ((extension ? extension->replace(from, to) : ruqFileRename(from, to)) == 0) return 0;
  int code = ruqFileGetError();
  // The new name is a directory; a host without replacement has a file there.
  if (code == ERR_FILE_EXISTS) return setErrno(extension ? EISDIR : EEXIST);
  if (code == ERR_FILE_ACCESS) {
    // Refused: across drives, or the file is open.
    char fromDrive[16];
    char toDrive[16];
    if (ruqFileGetFileString(from, RUQ_FILE_DRIVE_NAME, fromDrive, sizeof fromDrive) &&
        ruqFileGetFileString(to, RUQ_FILE_DRIVE_NAME, toDrive, sizeof toDrive) && strcmp(fromDrive, toDrive) != 0)
      return setErrno(EXDEV);
    return setErrno(EBUSY);
  }
  return setErrno(pathErrno(from, __ruq_errno_of_file_error(code)));
}

// Newlib's rename goes through _rename_r, which this newlib builds from
// link and unlink; the host renames in one call.
int _rename_r(struct _reent* reent, const char* from, const char* to) {
  (void)reent;
  return _rename(from, to);
}

int _link(const char* from, const char* to) {
  (void)from;
  (void)to;
  return setErrno(EMLINK);
}

int mkdir(const char* path, mode_t mode) {
  (void)mode;
  if (!path) return setErrno(EFAULT);
  if (pathTooLong(path)) return setErrno(ENAMETOOLONG);
  if (ruqFileGetFileInt(path, RUQ_FILE_IS_DIRECTORY) == 1 || ruqFileCheckExists(path)) return setErrno(EEXIST);
  return ruqFileMakeDirectory(path) == 0 ? 0 : setErrno(pathErrno(path, fileErrno()));
}

int _gettimeofday(struct timeval* tv, void* tz) {
  (void)tz;
  int64_t ms = ruqTimerGetUTC();
  if (ms < 0) return setErrno(EIO);
  tv->tv_sec = (time_t)(ms / 1000);
  tv->tv_usec = (suseconds_t)(ms % 1000) * 1000;
  return 0;
}

clock_t _times(struct tms* t) {
  clock_t ticks = (clock_t)(ruqTimerGetMs() * CLOCKS_PER_SEC / 1000);
  if (t) {
    t->tms_utime = ticks;
    t->tms_stime = 0;
    t->tms_cutime = 0;
    t->tms_cstime = 0;
  }
  return ticks;
}

int _getpid(void) { return 1; }

int _kill(int pid, int signal) {
  (void)pid;
  (void)signal;
  return setErrno(EINVAL);
}

void _exit(int code) {
  __ruqConsoleFlush(1);
  __ruqConsoleFlush(2);
  for (int slot = 0; slot < MAX_FILES; slot++) {
    if (files[slot] && tempNames[slot][0]) _close(FIRST_FILE + slot);
  }
  ruqDeviceExit(code);
  for (;;) {
  }
}

// Memory comes from the application memory manager. It hands out blocks
// aligned to 8 bytes; larger alignments are refused rather than faked.
void* _malloc_r(struct _reent* r, size_t size) {
  if (size > INT32_MAX) {
    r->_errno = ENOMEM;
    return 0;
  }
  void* p = ruqMalloc(size ? (int32_t)size : 1);
  if (!p) r->_errno = ENOMEM;
  return p;
}

void _free_r(struct _reent* r, void* pointer) {
  (void)r;
  if (pointer) ruqFree(pointer);
}

void* _realloc_r(struct _reent* r, void* pointer, size_t size) {
  if (!pointer) return _malloc_r(r, size);
  if (size == 0) {
    ruqFree(pointer);
    return 0;
  }
  if (size > INT32_MAX) {
    r->_errno = ENOMEM;
    return 0;
  }
  void* p = ruqRealloc(pointer, (int32_t)size);
  if (!p) r->_errno = ENOMEM;
  return p;
}

void* _calloc_r(struct _reent* r, size_t count, size_t size) {
  if (size && count > (size_t)-1 / size) {
    r->_errno = ENOMEM;
    return 0;
  }
  void* p = _malloc_r(r, count * size);
  if (p) memset(p, 0, count * size);
  return p;
}

void* _memalign_r(struct _reent* r, size_t alignment, size_t size) {
  if (alignment > 8) {
    r->_errno = ENOMEM;
    return 0;
  }
  return _malloc_r(r, size);
}

void* malloc(size_t size) { return _malloc_r(_REENT, size); }
void free(void* pointer) { _free_r(_REENT, pointer); }
void* realloc(void* pointer, size_t size) { return _realloc_r(_REENT, pointer, size); }
void* calloc(size_t count, size_t size) { return _calloc_r(_REENT, count, size); }
void* memalign(size_t alignment, size_t size) { return _memalign_r(_REENT, alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
  void* p = _memalign_r(_REENT, alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

// No heap grows by sbrk here; anything in the C library that still asks
// for one is told there is no memory.
void* _sbrk(ptrdiff_t increment) {
  (void)increment;
  errno = ENOMEM;
  return (void*)-1;
}
