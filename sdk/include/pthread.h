// POSIX threads as a module has them: one thread. A module runs on one
// fibre of the host, so pthread_create refuses (EAGAIN, with a line on
// standard error that says what to do instead), there is never a thread to
// join or detach, and a mutex only counts its owner's locks: locking a
// normal or error-checking mutex twice gives EDEADLK instead of hanging for
// ever, a recursive one nests. The C library's own <pthread.h> declares
// nothing on this system; its types (<sys/types.h>) are used as they are.
// (Another C library, as the SDK's own tools on the build machine see it, has
// its own header, used as it is.)
#include <sys/types.h>
#ifndef __NEWLIB__
#include_next <pthread.h>
#elif !defined(RUQ_SDK_PTHREAD_H)
#define RUQ_SDK_PTHREAD_H

#include <sched.h>
#include <sys/types.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PTHREAD_MUTEX_NORMAL 0
#define PTHREAD_MUTEX_RECURSIVE 1
#define PTHREAD_MUTEX_ERRORCHECK 2
#define PTHREAD_MUTEX_DEFAULT PTHREAD_MUTEX_NORMAL
#define PTHREAD_MUTEX_INITIALIZER _PTHREAD_MUTEX_INITIALIZER
#define PTHREAD_ONCE_INIT _PTHREAD_ONCE_INIT
#define PTHREAD_CREATE_JOINABLE 1
#define PTHREAD_CREATE_DETACHED 0

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
int pthread_join(pthread_t thread, void** result);
int pthread_detach(pthread_t thread);
pthread_t pthread_self(void);
int pthread_equal(pthread_t a, pthread_t b);
int pthread_once(pthread_once_t* once, void (*routine)(void));

int pthread_mutexattr_init(pthread_mutexattr_t* attr);
int pthread_mutexattr_destroy(pthread_mutexattr_t* attr);
int pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type);
int pthread_mutexattr_gettype(const pthread_mutexattr_t* attr, int* type);
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
int pthread_mutex_lock(pthread_mutex_t* mutex);
int pthread_mutex_trylock(pthread_mutex_t* mutex);
int pthread_mutex_unlock(pthread_mutex_t* mutex);

#ifdef __cplusplus
}
#endif
#endif
