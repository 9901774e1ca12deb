// Configuration lookups. Section and key names are matched without regard to
// case; the host's own settings live in section "ruq".
#pragma once

#include <stdint.h>

constexpr int CONFIG_VALUE_SIZE = 256;

// 0 found (at most 255 characters and a NUL in `out`), 1 not.
int configGetString(const char* section, const char* key, char* out);
// 0 found and converted, non-zero otherwise.
int configGetInt(const char* section, const char* key, int32_t* out);
int configGetRuqString(const char* key, char* out);
int32_t configGetRuqInt(const char* key, int32_t defaultValue);
// Only the low 8 bits of the integer value.
uint8_t configGetRuqBool(const char* key, int32_t defaultValue);
int configGetRuqIntChecked(const char* key, int32_t* out);
int configGetIntFromSections(const char* firstSection, const char* secondSection,
                             const char* key, int32_t* out);
int configGetStringFromSections(const char* firstSection, const char* secondSection,
                                const char* key, char* out);
int configParseValue(const char* text, int32_t* out);

// Reads every configuration source of the module about to run: 0, 1 when no
// source was found (not fatal), 2 on a fatal conflict.
int configReadAll();
