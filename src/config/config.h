// Configuration lookups. Section and key names are matched without regard to
// case; the host's own settings live in section "ruq".
#pragma once

#include <stdint.h>

#include "config/reader.h"
#include "core/name_hash.h"

constexpr int CONFIG_VALUE_SIZE = 256;

// While the Config device is off every lookup fails (or gives its default)
// without recording an error. A missing key records ERR_NOT_FOUND (severity 0).

// 0 found (at most 255 characters and a NUL in `out`), 1 not.
int configGetString(const char* section, const char* key, char* out);
// 0 found and converted, non-zero otherwise; `out` is written only on success.
int configGetInt(const char* section, const char* key, int32_t* out);
int configGetRuqString(const char* key, char* out);
int32_t configGetRuqInt(const char* key, int32_t defaultValue);
// Only the low 8 bits of the integer value.
uint8_t configGetRuqBool(const char* key, int32_t defaultValue);
int configGetRuqIntChecked(const char* key, int32_t* out);
// 0 when the first section, or else the second, has the key with a value that
// converts; 1 otherwise, with `out` as the caller left it (the default).
int configGetIntFromSections(const char* firstSection, const char* secondSection,
                             const char* key, int32_t* out);
int configGetStringFromSections(const char* firstSection, const char* secondSection,
                                const char* key, char* out);
// "true"/"on" (prefix, any case) 1, "false"/"off" 0, else a "%i" number.
int configParseValue(const char* text, int32_t* out);

// Reads every configuration source of the module about to run, with the two
// texts the previous module handed over (either may be null): 0, 1 when no
// source was found (not fatal), 2 on a fatal conflict.
int configReadSources(const char* prependText, const char* appendText);
// The missing-ruq.yve notice is given once a process; this gives it again.
void configSourcesNoticeReset();

// The key hash of the store and of the application's hash lookups: djb2 over
// the section name and then the key name, letters A-Z folded to lower case.
inline uint32_t configHash(const char* text, uint32_t hash = 5381) {
  return foldedNameHash(text, hash);
}
inline uint32_t configKeyHash(const char* section, const char* key) {
  return configHash(key, configHash(section));
}

// Parses one text into the store. The OS name and device class (at most 31
// characters are kept) and the device id are what the text's conditions test.
// 0, or 1 for a null stream or while the Config device is off.
int configParseStream(ConfigFile* stream, const char* osName, const char* deviceClass,
                      uint32_t deviceId, const char* label);
// Stores `value` under `keyHash`; a later value replaces an earlier one.
// 0, or 1 when the store could not grow (or the Config device is off).
int configSet(uint32_t keyHash, const char* value);

// Size of the device surface as the screen-size keys and conditions see it.
// The surface installs its source when it can answer; until then (and with a
// null source) the size is 0 x 0.
using ConfigSurfaceSize = void (*)(int32_t* width, int32_t* height);
void configSetSurfaceSizeSource(ConfigSurfaceSize source);

// Screen quantising: the first of the 23 dimension steps at least as large as
// `dimension` (a dimension above 4096 stays as it is), and the size class of a
// pixel count ("QCIF" up to "XGA"), or null above the last class.
int32_t configQuantise(int32_t dimension);
const char* configScreenClass(int64_t pixels);
