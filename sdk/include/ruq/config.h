// Config device: the application reads configuration settings.
// Settings are looked up by section and key name (letters A-Z match either
// case) or by a key hash: djb2 (h = 5381, h = h * 33 + byte, bytes signed)
// over the section name and then the key name, with A-Z folded to a-z, so an
// application can compute the hash once. Values are at most 127 characters:
// the configuration language keeps no longer value.
#ifndef RUQ_CONFIG_H
#define RUQ_CONFIG_H

#include "errors.h"
#include "types.h"

#define RUQ_CONFIG_VALUE_SIZE 256

RUQ_EXTERN_C_BEGIN

// ruqConfigGetError / ruqConfigGetErrorString are declared in errors.h.

// 0 with the setting converted to an integer in *value ("true"/"on" 1,
// "false"/"off" 0, else decimal, 0x hexadecimal or 0 octal); 1 on failure:
// ERR_NOT_FOUND for a missing setting, ERR_DATA for one that does not
// convert, ERR_PARAM for a null argument.
int32_t ruqConfigGetInt(const char* section, const char* key, int32_t* value);
int32_t ruqConfigGetIntHash(uint32_t keyHash, int32_t* value);
// 0 with the setting's text in `buffer` (RUQ_CONFIG_VALUE_SIZE bytes), 1 on failure.
int32_t ruqConfigGetString(const char* section, const char* key, char* buffer);
int32_t ruqConfigGetStringHash(uint32_t keyHash, char* buffer);

RUQ_EXTERN_C_END

#endif
