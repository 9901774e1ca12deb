// Lines written to standard error reach the console marked "stderr: ", so
// that a developer reading the host's output tells a program's complaints
// from its ordinary output. The C library's streams and write() all reach the
// system through _write_r; the mark goes in front of each line of descriptor
// 2 before the console glue (_write) gathers the lines.
#include <errno.h>
#include <reent.h>
#include <stddef.h>

#undef errno
extern int errno;

int _write(int fd, const void* buffer, int length);

static const char stderrMark[] = "stderr: ";
static int stderrAtLineStart = 1;

static _ssize_t writeMarked(const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (stderrAtLineStart) {
      if (_write(2, stderrMark, (int)sizeof stderrMark - 1) < 0) return -1;
      stderrAtLineStart = 0;
    }
    size_t end = done;
    while (end < length && data[end] != '\n') end++;
    if (end < length) {
      end++;  // the newline goes with its line
      stderrAtLineStart = 1;
    }
    if (_write(2, data + done, (int)(end - done)) < 0) return -1;
    done = end;
  }
  return (_ssize_t)length;
}

_ssize_t _write_r(struct _reent* reent, int fd, const void* buffer, size_t length) {
  errno = 0;
  _ssize_t result = fd == 2 ? writeMarked(buffer, length) : (_ssize_t)_write(fd, buffer, (int)length);
  if (result == -1 && errno != 0) reent->_errno = errno;
  return result;
}
