// Arbitrary text through the configuration parser, then lookups of names and
// hashes taken from the same text. The store may only hold what the text can
// account for, and every input starts from an empty store.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/config.h>

#include "config/config.h"
#include "config/store.h"
#include "core/device.h"
#include "core/error.h"

namespace {

int32_t surfaceWidth, surfaceHeight;

void fuzzedSurface(int32_t* width, int32_t* height) {
  *width = surfaceWidth;
  *height = surfaceHeight;
}

void require(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

// Looks up the words of one line as section and key in a few ways.
void lookUpWords(const char* line) {
  char first[64] = "", second[64] = "";
  size_t a = strcspn(line, " =[]\t");
  size_t firstLength = a < sizeof first - 1 ? a : sizeof first - 1;
  memcpy(first, line, firstLength);
  const char* rest = line + a + strspn(line + a, " =[]\t");
  size_t b = strcspn(rest, " =[]\t");
  size_t secondLength = b < sizeof second - 1 ? b : sizeof second - 1;
  memcpy(second, rest, secondLength);

  char value[CONFIG_VALUE_SIZE];
  int32_t number = 0;
  if (configGetString(first, second, value) == 0) {
    require(strlen(value) < CONFIG_VALUE_SIZE, "value within its buffer");
    configParseValue(value, &number);
  }
  configGetInt(first, second, &number);
  configGetIntFromSections(first, "ruq", second, &number);
  configGetStringFromSections(second, first, first, value);
  configGetRuqBool(second, 0);
  ruqConfigGetIntHash(configKeyHash(first, second), &number);
  configParseValue(line, &number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    devicesStart(SW_CONFIG | SW_ERROR);
    errorEnableForApp();
    configSetSurfaceSizeSource(fuzzedSurface);
    started = true;
  }
  // The first bytes choose the surface, so the screen-size keys and
  // conditions see every class (and sizes beyond the last step).
  surfaceWidth = size > 0 ? int32_t(data[0]) * 20 : 0;
  surfaceHeight = size > 1 ? int32_t(data[1]) * 20 : 0;

  ConfigFile* file = configFileOpenMemory(data, uint32_t(size));
  require(configParseStream(file, "WEBOS", "Phone", 1000, "fuzz") == 0, "parse");
  configFileClose(file);

  // Each line can add at most one entry; pieces of lines that long lines are
  // cut into count as lines too. Values are the text's own bytes, or numbers.
  size_t lines = 1 + size / 1023;
  for (size_t i = 0; i < size; i++) lines += data[i] == '\n';
  require(size_t(configStore.entryCount) <= lines + 2, "entries bounded by lines");
  require(size_t(configStore.poolLength) <= size + 12 * (lines + 2), "pool bounded by text");
  require(configStore.entryCount <= configStore.entryCapacity, "entries within capacity");

  // Every stored entry can be read back by its hash.
  char value[CONFIG_VALUE_SIZE];
  for (int32_t i = 0; i < configStore.entryCount; i++) {
    require(ruqConfigGetStringHash(configStore.entries[i].keyHash, value) == 0, "hash lookup");
  }

  char* text = static_cast<char*>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = 0;
  for (char* line = text; line && *line;) {
    char* end = strchr(line, '\n');
    if (end) *end = 0;
    lookUpWords(line);
    line = end ? end + 1 : nullptr;
  }
  free(text);
  ruqConfigGetError();

  // The next input starts with an empty store, as every module does.
  devicesStop(SW_CONFIG);
  devicesStart(SW_CONFIG);
  return 0;
}
