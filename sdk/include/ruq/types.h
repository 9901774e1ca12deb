// Basic types and error codes of the application interface.
// The same header is compiled into modules (32-bit ARM) and into the host.
#ifndef RUQ_TYPES_H
#define RUQ_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define RUQ_EXTERN_C_BEGIN extern "C" {
#define RUQ_EXTERN_C_END }
#else
#define RUQ_EXTERN_C_BEGIN
#define RUQ_EXTERN_C_END
#endif

// Records that cross into the application have one layout: that of 32-bit
// ARM. RUQ_LAYOUT checks a size or an offset there and nowhere else.
#if defined(__arm__)
#ifdef __cplusplus
#define RUQ_LAYOUT(cond) static_assert(cond, #cond)
#else
#define RUQ_LAYOUT(cond) _Static_assert(cond, #cond)
#endif
#else
#define RUQ_LAYOUT(cond)
#endif

// Error codes common to every device; codes from 1000 up belong to one device.
enum {
  ERR_NONE = 0,
  ERR_PARAM = 1,
  ERR_TOO_MANY = 2,
  ERR_ALREADY = 3,
  ERR_NOT_FOUND = 4,
  ERR_UNAVAIL = 5,
  ERR_DATA = 6,
  ERR_UNSUPPORTED = 7,
  ERR_MEM = 8,
  ERR_SYSTEM = 9
};

typedef uint8_t ruqBool;

#endif
