// The C library's <time.h>, with what the module C library adds to it:
// nanosleep, which yields to the host for the time asked (the C library's
// own header leaves it out on this system). Any other C library's header is
// used as it is.
#include_next <time.h>

#if defined(__NEWLIB__) && !defined(RUQ_SDK_TIME_H)
#define RUQ_SDK_TIME_H
#ifdef __cplusplus
extern "C" {
#endif
int nanosleep(const struct timespec* request, struct timespec* remaining);
#ifdef __cplusplus
}
#endif
#endif
