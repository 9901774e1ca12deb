// The C library's system interface (newlib's syscall stubs), served by the
// runtime interface of the host: files through the File API, standard output
// and error as trace lines, memory from the application memory manager,
// time from the Timer device, exit through ruqDeviceExit.
#include <errno.h>
#include <fcntl.h>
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
#include <ruq/memory.h>
#include <ruq/timer.h>

#undef errno
extern int errno;

// The File interface as this library calls it, until the File device's
// header is in; handles are opaque here.
typedef struct ruqFileHandle ruqFileHandle;
ruqFileHandle* ruqFileOpen(const char* path, const char* mode);
int32_t ruqFileClose(ruqFileHandle* file);
uint32_t ruqFileRead(void* buffer, uint32_t size, uint32_t count, ruqFileHandle* file);
uint32_t ruqFileWrite(const void* buffer, uint32_t size, uint32_t count, ruqFileHandle* file);
int32_t ruqFileSeek(ruqFileHandle* file, int32_t offset, int32_t origin);
int32_t ruqFileTell(ruqFileHandle* file);
int32_t ruqFileGetSize(ruqFileHandle* file);
int32_t ruqFileGetError(void);
ruqBool ruqFileCheckExists(const char* path);
int32_t ruqFileDelete(const char* path);
int32_t ruqFileRename(const char* from, const char* to);
int32_t ruqFileMakeDirectory(const char* path);
int64_t ruqFileGetFileInt(const char* path, int32_t property);

enum {
  FIRST_FILE = 3,  // 0 to 2 are the standard streams
  MAX_FILES = 32,
  LINE_MAX_CHARS = 511,
};

static ruqFileHandle* files[MAX_FILES];

static int setErrno(int code) {
  errno = code;
  return -1;
}

// The File device's last error as an errno value.
static int fileErrno(void) {
  switch (ruqFileGetError()) {
    case ERR_PARAM: return EINVAL;
    case ERR_TOO_MANY: return EMFILE;
    case ERR_ALREADY: return EEXIST;
    case ERR_NOT_FOUND: return ENOENT;
    case ERR_UNAVAIL: return ENODEV;
    case ERR_UNSUPPORTED: return ENOTSUP;
    case ERR_MEM: return ENOMEM;
    default: return EIO;
  }
}

static ruqFileHandle* fileOf(int fd) {
  if (fd < FIRST_FILE || fd >= FIRST_FILE + MAX_FILES) return 0;
  return files[fd - FIRST_FILE];
}

// Standard output and error: whole lines go out as trace lines; a partial
// line waits for its newline (or for the end of the module).
static char pendingLine[LINE_MAX_CHARS + 2];
static int pendingLength;

static void flushPendingLine(void) {
  if (pendingLength == 0) return;
  pendingLine[pendingLength] = 0;
  ruqDebugTraceLine(pendingLine);
  pendingLength = 0;
}

static void writeConsole(const char* data, int length) {
  for (int i = 0; i < length; i++) {
    pendingLine[pendingLength++] = data[i];
    if (data[i] == '\n' || pendingLength == LINE_MAX_CHARS) flushPendingLine();
  }
}

int _open(const char* path, int flags, int mode) {
  (void)mode;
  int slot = 0;
  while (slot < MAX_FILES && files[slot]) slot++;
  if (slot == MAX_FILES) return setErrno(EMFILE);
  const int access = flags & O_ACCMODE;
  const int exists = ruqFileCheckExists(path);
  if ((flags & O_CREAT) && (flags & O_EXCL) && exists) return setErrno(EEXIST);
  if (!(flags & O_CREAT) && !exists && access != O_RDONLY) return setErrno(ENOENT);
  const char* fileMode;
  if (access == O_RDONLY) {
    fileMode = "rb";
  } else if (flags & O_APPEND) {
    fileMode = access == O_RDWR ? "a+b" : "ab";
  } else if ((flags & O_TRUNC) || !exists) {
    fileMode = access == O_RDWR ? "w+b" : "wb";
  } else {
    fileMode = "r+b";  // write into an existing file without emptying it
  }
  ruqFileHandle* file = ruqFileOpen(path, fileMode);
  if (!file) return setErrno(fileErrno());
  files[slot] = file;
  return FIRST_FILE + slot;
}

int _close(int fd) {
  if (fd >= 0 && fd < FIRST_FILE) {
    if (fd > 0) flushPendingLine();
    return 0;
  }
  ruqFileHandle* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  files[fd - FIRST_FILE] = 0;
  return ruqFileClose(file) == 0 ? 0 : setErrno(EIO);
}

int _read(int fd, void* buffer, int length) {
  if (fd == 0) return 0;  // no console input
  ruqFileHandle* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  if (length <= 0) return 0;
  return (int)ruqFileRead(buffer, 1, (uint32_t)length, file);
}

int _write(int fd, const void* buffer, int length) {
  if (fd == 1 || fd == 2) {
    writeConsole(buffer, length);
    return length;
  }
  ruqFileHandle* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  if (length <= 0) return 0;
  uint32_t written = ruqFileWrite(buffer, 1, (uint32_t)length, file);
  return written == (uint32_t)length ? length : setErrno(fileErrno());
}

int _lseek(int fd, int offset, int whence) {
  ruqFileHandle* file = fileOf(fd);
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
  ruqFileHandle* file = fileOf(fd);
  if (!file) return setErrno(EBADF);
  st->st_mode = S_IFREG | 0600;
  st->st_size = ruqFileGetSize(file);
  return 0;
}

int _stat(const char* path, struct stat* st) {
  memset(st, 0, sizeof *st);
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

int _unlink(const char* path) { return ruqFileDelete(path) == 0 ? 0 : setErrno(fileErrno()); }

int _rename(const char* from, const char* to) { return ruqFileRename(from, to) == 0 ? 0 : setErrno(fileErrno()); }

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
  return ruqFileMakeDirectory(path) == 0 ? 0 : setErrno(fileErrno());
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
  flushPendingLine();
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
