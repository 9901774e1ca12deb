// Until the configuration store exists every lookup finds nothing, so every
// setting takes its default.
#include "config/config.h"

int configGetString(const char*, const char*, char*) { return 1; }
int configGetInt(const char*, const char*, int32_t*) { return 1; }
int configGetRuqString(const char*, char*) { return 1; }
int32_t configGetRuqInt(const char*, int32_t defaultValue) { return defaultValue; }
uint8_t configGetRuqBool(const char*, int32_t defaultValue) { return uint8_t(defaultValue); }
int configGetRuqIntChecked(const char*, int32_t*) { return 1; }
int configGetIntFromSections(const char*, const char*, const char*, int32_t*) { return 1; }
int configGetStringFromSections(const char*, const char*, const char*, char*) { return 1; }
int configParseValue(const char*, int32_t*) { return 1; }
int configReadAll() { return 1; }
