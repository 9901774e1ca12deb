// Lookups of the store, for the host and, through the Config device's export
// slots, for the application.
#include <string.h>
#include <strings.h>

#include <ruq/config.h>

#include "config/config.h"
#include "config/store.h"
#include "core/error.h"
#include "diag/format.h"

namespace {

// Answers configuration lookups by hashing section and key into one number, finding the stored
// text under it and copying that text out. Integer lookups fetch the text first and then convert
// it, so a missing key and an unreadable number record different errors. The "ruq" and two-section
// forms are built on these two lookups, and the hash entry points join at the shared lookup step
// after checking that the device is started.
bool startsWithWord(const char* text, const char* word) {
  return strncasecmp(text, word, strlen(word)) == 0;
}

// The value under `keyHash` into `out`; the device is known to be started.
int lookupHash(uint32_t keyHash, char* out) {
  const char* value = configFind(keyHash);
  if (!value) {
    errorSet(DEV_CONFIG, ERR_NOT_FOUND, SEV_EXPECTED);
    return 1;
  }
  // strncpy zero-fills what a short value leaves, so `out` must have room for all 256 bytes,
  // whatever the value's length.
  strncpy(out, value, CONFIG_VALUE_SIZE - 1);
  out[CONFIG_VALUE_SIZE - 1] = 0;
  return 0;
}

int convert(const char* text, int32_t* out) {
  if (configParseValue(text, out) != 0) {
    errorSet(DEV_CONFIG, ERR_DATA, SEV_MISUSE);
    return 1;
  }
  return 0;
}

}  // namespace

int configParseValue(const char* text, int32_t* out) {
  if (!text || !out) return 1;
  while (*text == ' ' || (*text >= 9 && *text <= 13)) text++;
  if (startsWithWord(text, "true") || startsWithWord(text, "on")) {
    *out = 1;
    return 0;
  }
  if (startsWithWord(text, "false") || startsWithWord(text, "off")) {
    *out = 0;
    return 0;
  }
  // Scanned into a local so that a failed scan leaves the caller's `out` untouched.
  int32_t value = 0;
  if (scanText(text, "%i", &value) != 1) return 1;
  *out = value;
  return 0;
}

int configGetString(const char* section, const char* key, char* out) {
  if (!configStarted()) return 1;
  if (!section || !key || !out) {
    errorSet(DEV_CONFIG, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  return lookupHash(configKeyHash(section, key), out);
}

int configGetInt(const char* section, const char* key, int32_t* out) {
  if (!configStarted()) return 1;
  // Checked before the lookup, since configParseValue would also refuse a null `out` and convert
  // would then record it as bad data.
  if (!out) {
    errorSet(DEV_CONFIG, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  char text[CONFIG_VALUE_SIZE];
  if (configGetString(section, key, text) != 0) return 1;
  return convert(text, out);
}

int configGetRuqString(const char* key, char* out) { return configGetString("ruq", key, out); }

int32_t configGetRuqInt(const char* key, int32_t defaultValue) {
  int32_t value = 0;
  return configGetInt("ruq", key, &value) == 0 ? value : defaultValue;
}

// The cut to 8 bits applies to the default too: 256 gives 0 and -1 gives 255.
uint8_t configGetRuqBool(const char* key, int32_t defaultValue) {
  return uint8_t(configGetRuqInt(key, defaultValue));
}

int configGetRuqIntChecked(const char* key, int32_t* out) { return configGetInt("ruq", key, out); }

int configGetIntFromSections(const char* firstSection, const char* secondSection,
                             const char* key, int32_t* out) {
  // A value in the first section that does not convert also falls through to the second.
  if (configGetInt(firstSection, key, out) == 0) return 0;
  return configGetInt(secondSection, key, out) == 0 ? 0 : 1;
}

int configGetStringFromSections(const char* firstSection, const char* secondSection,
                                const char* key, char* out) {
  // Any text found in the first section wins, even an empty one.
  if (configGetString(firstSection, key, out) == 0) return 0;
  return configGetString(secondSection, key, out) == 0 ? 0 : 1;
}

extern "C" int32_t ruqConfigGetInt(const char* section, const char* key, int32_t* value) {
  return configGetInt(section, key, value) == 0 ? 0 : 1;
}

extern "C" int32_t ruqConfigGetIntHash(uint32_t keyHash, int32_t* value) {
  // Tested before the device state, so a null `value` is recorded even while the device is off;
  // ruqConfigGetStringHash tests in the opposite order.
  if (!value) {
    errorSet(DEV_CONFIG, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  if (!configStarted()) return 1;
  char text[CONFIG_VALUE_SIZE];
  if (lookupHash(keyHash, text) != 0) return 1;
  return convert(text, value);
}

extern "C" int32_t ruqConfigGetString(const char* section, const char* key, char* buffer) {
  return configGetString(section, key, buffer);
}

extern "C" int32_t ruqConfigGetStringHash(uint32_t keyHash, char* buffer) {
  if (!configStarted()) return 1;
  if (!buffer) {
    errorSet(DEV_CONFIG, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  return lookupHash(keyHash, buffer);
}
