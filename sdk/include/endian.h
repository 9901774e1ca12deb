// <endian.h> as Linux programs include it: the byte-order names of the GNU
// C library (__BYTE_ORDER, __LITTLE_ENDIAN, ...) beside the BSD ones the
// module C library keeps in <machine/endian.h>. Modules run little-endian.
// (Another C library, as the SDK's own tools on the build machine see it, has
// its own header, used as it is.)
#include <sys/types.h>
#ifndef __NEWLIB__
#include_next <endian.h>
#elif !defined(RUQ_SDK_ENDIAN_H)
#define RUQ_SDK_ENDIAN_H

#include <machine/endian.h>

#define __LITTLE_ENDIAN 1234
#define __BIG_ENDIAN 4321
#define __PDP_ENDIAN 3412
#if _BYTE_ORDER == _LITTLE_ENDIAN
#define __BYTE_ORDER __LITTLE_ENDIAN
#else
#define __BYTE_ORDER __BIG_ENDIAN
#endif
#define __FLOAT_WORD_ORDER __BYTE_ORDER

#define htobe16(x) __builtin_bswap16(x)
#define htole16(x) ((__uint16_t)(x))
#define be16toh(x) __builtin_bswap16(x)
#define le16toh(x) ((__uint16_t)(x))
#define htobe32(x) __builtin_bswap32(x)
#define htole32(x) ((__uint32_t)(x))
#define be32toh(x) __builtin_bswap32(x)
#define le32toh(x) ((__uint32_t)(x))
#define htobe64(x) __builtin_bswap64(x)
#define htole64(x) ((__uint64_t)(x))
#define be64toh(x) __builtin_bswap64(x)
#define le64toh(x) ((__uint64_t)(x))
#endif
