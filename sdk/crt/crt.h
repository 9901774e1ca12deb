// What the SDK's language support shares: offsets into the module and the
// lines it reports on the console.
#ifndef RUQ_CRT_H
#define RUQ_CRT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The status a module ends with after abort() or an uncaught exception: that
// of a program killed by SIGABRT, so scripts that run games tell it from an
// ordinary failure.
enum { RUQ_ABORT_STATUS = 134 };

// An address in the module as its offset from the image's first byte (the
// number ruqdump --addr maps to a function), the Thumb bit cleared.
uint32_t ruqCrtModuleOffset(const void* address);

// Writes "0x" and eight hexadecimal digits of value at out (11 bytes with
// the NUL), without the C library: these reports run when the module may
// already be in a bad state.
void ruqCrtHex(char* out, uint32_t value);

// Flushes the C library's streams, so that what the module printed comes
// before the report; then prints each line of the report and ends the module
// with RUQ_ABORT_STATUS.
__attribute__((noreturn)) void ruqCrtAbortWith(const char* const* lines, int count);

#ifdef __cplusplus
}
#endif

#endif
