// POSIX threads on one fibre (<pthread.h> says what each call does here).
// A mutex is one 32-bit word: its type in the top byte, its lock count in
// the low 16 bits; the C library's static initializer (all ones) reads as
// a normal mutex, unlocked.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>

enum { MAIN_THREAD = 1, DEPTH_MASK = 0xFFFF, MAX_DEPTH = 0xFFFF };

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  (void)thread;
  (void)attr;
  (void)start;
  (void)arg;
  fprintf(stderr, "pthread_create: a module runs on one thread, so no thread was started; "
                  "do the work in the main loop or in a timer callback\n");
  return EAGAIN;
}

// No other thread can exist: there is none to join or detach.
int pthread_join(pthread_t thread, void** result) {
  (void)result;
  return thread == MAIN_THREAD ? EDEADLK : ESRCH;
}

int pthread_detach(pthread_t thread) { return thread == MAIN_THREAD ? 0 : ESRCH; }

pthread_t pthread_self(void) { return MAIN_THREAD; }

int pthread_equal(pthread_t a, pthread_t b) { return a == b; }

int pthread_once(pthread_once_t* once, void (*routine)(void)) {
  if (!once || !routine) return EINVAL;
  if (!once->init_executed) {
    once->init_executed = 1;
    routine();
  }
  return 0;
}

int pthread_mutexattr_init(pthread_mutexattr_t* attr) {
  if (!attr) return EINVAL;
  attr->is_initialized = 1;
  attr->recursive = PTHREAD_MUTEX_DEFAULT;  // holds the type
  return 0;
}

int pthread_mutexattr_destroy(pthread_mutexattr_t* attr) {
  if (!attr || !attr->is_initialized) return EINVAL;
  attr->is_initialized = 0;
  return 0;
}

int pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type) {
  if (!attr || !attr->is_initialized || type < PTHREAD_MUTEX_NORMAL || type > PTHREAD_MUTEX_ERRORCHECK) return EINVAL;
  attr->recursive = type;
  return 0;
}

int pthread_mutexattr_gettype(const pthread_mutexattr_t* attr, int* type) {
  if (!attr || !attr->is_initialized || !type) return EINVAL;
  *type = attr->recursive;
  return 0;
}

static unsigned typeOf(pthread_mutex_t m) { return m == _PTHREAD_MUTEX_INITIALIZER ? PTHREAD_MUTEX_NORMAL : m >> 24; }
static unsigned depthOf(pthread_mutex_t m) { return m == _PTHREAD_MUTEX_INITIALIZER ? 0 : m & DEPTH_MASK; }

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) {
  if (!mutex) return EINVAL;
  unsigned type = PTHREAD_MUTEX_DEFAULT;
  if (attr) {
    if (!attr->is_initialized) return EINVAL;
    type = (unsigned)attr->recursive;
  }
  *mutex = (pthread_mutex_t)(type << 24);
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  if (!mutex) return EINVAL;
  if (depthOf(*mutex)) return EBUSY;
  return 0;
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  if (!mutex) return EINVAL;
  unsigned type = typeOf(*mutex), depth = depthOf(*mutex);
  if (depth && type != PTHREAD_MUTEX_RECURSIVE) return EBUSY;
  if (depth == MAX_DEPTH) return EAGAIN;
  *mutex = (pthread_mutex_t)(type << 24 | (depth + 1));
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  int result = pthread_mutex_trylock(mutex);
  // Held already by the only thread there is: waiting would never end.
  return result == EBUSY ? EDEADLK : result;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  if (!mutex) return EINVAL;
  unsigned type = typeOf(*mutex), depth = depthOf(*mutex);
  if (!depth) return EPERM;
  *mutex = (pthread_mutex_t)(type << 24 | (depth - 1));
  return 0;
}
