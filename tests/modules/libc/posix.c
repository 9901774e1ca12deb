// The POSIX pieces the SDK adds to the C library for programs written for
// Linux: directory listings over the File device, threads on one fibre and
// the GNU byte-order names.
#include <dirent.h>
#include <endian.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "ruqtest.h"

// Kept at file scope because a pthread_once routine takes no argument and returns nothing.
static int onceRuns;
static void countOnce(void) { onceRuns++; }
// Only fills the start-routine argument of a pthread_create that is expected to fail.
static void* neverRuns(void* arg) { return arg; }

static void makeFile(const char* path) {
  FILE* f = fopen(path, "w");
  if (RUQ_CHECK(f != NULL)) fclose(f);
}

// The names of a listing in order, joined by spaces.
static void readAll(DIR* dir, char* out, size_t size) {
  // strncat appends, so the buffer must start as an empty string; a listing with no entries left
  // then gives "". Reading begins at the stream's current position, not at the first entry.
  out[0] = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    // strncat writes its terminator after the counted characters, hence the -1; names that do not
    // fit are cut.
    if (out[0]) strncat(out, " ", size - strlen(out) - 1);
    strncat(out, entry->d_name, size - strlen(out) - 1);
  }
}

static void listings(void) {
  RUQ_CHECK_EQ(mkdir("listed", 0700), 0);
  RUQ_CHECK_EQ(mkdir("listed/inner", 0700), 0);
  // Created out of alphabetical order, so the sorted result below cannot come from creation order.
  makeFile("listed/b.txt");
  makeFile("listed/a.dat");
  makeFile("listed/c");

  DIR* dir = opendir("listed");
  if (!RUQ_CHECK(dir != NULL)) return;
  char names[200];
  readAll(dir, names, sizeof names);
  RUQ_CHECK_STR(names, "a.dat b.txt c inner");  // sorted, folders among files
  // readdir returns NULL both at the end and on an error; only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  RUQ_CHECK(readdir(dir) == NULL);  // the end again, and no error
  RUQ_CHECK_EQ(errno, 0);

  rewinddir(dir);
  struct dirent* first = readdir(dir);
  RUQ_CHECK(first && !strcmp(first->d_name, "a.dat") && first->d_ino == 1);
  RUQ_CHECK_EQ(telldir(dir), 1);
  struct dirent* second = readdir(dir);
  RUQ_CHECK(second && !strcmp(second->d_name, "b.txt"));
  // Two entries are read by now. The next readAll runs to the end, and seeking back here must give
  // the same remaining names again.
  long afterSecond = telldir(dir);
  readAll(dir, names, sizeof names);
  RUQ_CHECK_STR(names, "c inner");
  seekdir(dir, afterSecond);
  readAll(dir, names, sizeof names);
  RUQ_CHECK_STR(names, "c inner");

  struct dirent entry, *result = NULL;
  rewinddir(dir);
  RUQ_CHECK_EQ(readdir_r(dir, &entry, &result), 0);
  RUQ_CHECK(result == &entry && !strcmp(entry.d_name, "a.dat"));
  RUQ_CHECK_EQ(closedir(dir), 0);

  // An empty folder lists nothing; what is not a folder does not open.
  dir = opendir("listed/inner");
  if (RUQ_CHECK(dir != NULL)) {
    RUQ_CHECK(readdir(dir) == NULL);
    closedir(dir);
  }
  static const struct {
    const char* path;
    int expected;
  } refused[] = {{"listed/missing", ENOENT}, {"listed/b.txt", ENOTDIR}, {"", ENOENT}};
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; i++) {
    // Cleared for each row, so the errno of the row before cannot satisfy the check.
    errno = 0;
    RUQ_CHECK(opendir(refused[i].path) == NULL);
    RUQ_CHECK_EQ(errno, refused[i].expected);
  }
  errno = 0;
  RUQ_CHECK_EQ(closedir(NULL), -1);
  RUQ_CHECK_EQ(errno, EBADF);
}

static void threads(void) {
  // Set to 0 because pthread_create fails below and need not store a handle, yet thread + 7 is
  // computed from it.
  pthread_t thread = 0;
  RUQ_CHECK_EQ(pthread_create(&thread, NULL, neverRuns, NULL), EAGAIN);
  RUQ_CHECK_EQ(pthread_join(pthread_self(), NULL), EDEADLK);
  RUQ_CHECK_EQ(pthread_join(thread + 7, NULL), ESRCH);
  RUQ_CHECK(pthread_equal(pthread_self(), pthread_self()));

  pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, countOnce);
  pthread_once(&once, countOnce);
  RUQ_CHECK_EQ(onceRuns, 1);

  // Each kind of mutex, locked twice by the only thread there is.
  static const struct {
    int type;
    // 0 means the lock succeeds. With a single thread nobody else could release the mutex, so even
    // the normal kind must report EDEADLK rather than block.
    int second;    // the second lock
    int tryAgain;  // trylock while locked
  } kinds[] = {
      {PTHREAD_MUTEX_NORMAL, EDEADLK, EBUSY},
      {PTHREAD_MUTEX_ERRORCHECK, EDEADLK, EBUSY},
      {PTHREAD_MUTEX_RECURSIVE, 0, 0},
  };
  for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; i++) {
    pthread_mutexattr_t attr;
    pthread_mutex_t mutex;
    int type = -1;
    RUQ_CHECK_EQ(pthread_mutexattr_init(&attr), 0);
    RUQ_CHECK_EQ(pthread_mutexattr_settype(&attr, kinds[i].type), 0);
    RUQ_CHECK_EQ(pthread_mutexattr_gettype(&attr, &type), 0);
    RUQ_CHECK_EQ(type, kinds[i].type);
    RUQ_CHECK_EQ(pthread_mutex_init(&mutex, &attr), 0);
    RUQ_CHECK_EQ(pthread_mutex_lock(&mutex), 0);
    RUQ_CHECK_EQ(pthread_mutex_lock(&mutex), kinds[i].second);
    RUQ_CHECK_EQ(pthread_mutex_trylock(&mutex), kinds[i].tryAgain);
    // Refusing to destroy a held mutex must leave it intact, since the unlocks below still use it.
    RUQ_CHECK_EQ(pthread_mutex_destroy(&mutex), EBUSY);
    // The recursive kind took all three locks (lock, lock, trylock) and needs three unlocks; the
    // others took only the first. One unlock more must give EPERM.
    int held = kinds[i].type == PTHREAD_MUTEX_RECURSIVE ? 3 : 1;
    for (int n = 0; n < held; n++) RUQ_CHECK_EQ(pthread_mutex_unlock(&mutex), 0);
    RUQ_CHECK_EQ(pthread_mutex_unlock(&mutex), EPERM);
    RUQ_CHECK_EQ(pthread_mutex_destroy(&mutex), 0);
    pthread_mutexattr_destroy(&attr);
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  RUQ_CHECK_EQ(pthread_mutexattr_settype(&attr, 9), EINVAL);

  // Used without pthread_mutex_init. The EBUSY from trylock below shows that the static
  // initializer does not give a recursive mutex.
  pthread_mutex_t still = PTHREAD_MUTEX_INITIALIZER;
  RUQ_CHECK_EQ(pthread_mutex_unlock(&still), EPERM);
  RUQ_CHECK_EQ(pthread_mutex_lock(&still), 0);
  RUQ_CHECK_EQ(pthread_mutex_trylock(&still), EBUSY);
  RUQ_CHECK_EQ(pthread_mutex_unlock(&still), 0);
}

static void byteOrder(void) {
  RUQ_CHECK_EQ(__BYTE_ORDER, __LITTLE_ENDIAN);
  RUQ_CHECK(__LITTLE_ENDIAN != __BIG_ENDIAN);
  RUQ_CHECK_EQ(htobe32(0x11223344u), 0x44332211u);
  RUQ_CHECK_EQ(be16toh(0xA1B2), 0xB2A1);
  RUQ_CHECK_EQ(htole32(0x11223344u), 0x11223344u);
  // Lowest byte first: loaded on a little-endian machine this is already 0x11223344, so le32toh
  // must leave it unchanged. memcpy avoids an unaligned or wrongly typed read.
  const unsigned char bytes[4] = {0x44, 0x33, 0x22, 0x11};
  unsigned value;
  memcpy(&value, bytes, 4);
  RUQ_CHECK_EQ(le32toh(value), 0x11223344u);
}

int main(void) {
  listings();
  threads();
  byteOrder();
  return ruqTestExit();
}
