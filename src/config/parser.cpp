// The configuration language: one text, line by line, into the store.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "config/config.h"
#include "config/store.h"
#include "core/device_info.h"
#include "core/error.h"
#include "diag/format.h"

namespace {

// Longest line kept; the bytes after it form the next line.
constexpr int kLineLength = 1023;
// Names and values are scanned up to 129 bytes so that one of 128 or more
// is seen as too long rather than silently cut.
constexpr size_t kFieldMax = 127;
constexpr int kFieldBuffer = 130;

bool isBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The condition line whose false (or failed) condition holds for the rest
// of the text so far, and how many settings it has left out since: a block
// that is never closed drops everything after it without a word, which the
// end of the text reports.
struct OpenCondition {
  uint32_t line;  // 1-based; 0 when no such condition is open
  uint32_t dropped;
  char text[64];
};
OpenCondition openCondition;

const char* skipBlanks(const char* text) {
  while (isBlank(*text)) text++;
  return text;
}

void trimTrailingBlanks(char* text) {
  size_t length = strlen(text);
  while (length > 0 && isBlank(text[length - 1])) text[--length] = 0;
}

void upperCase(char* text) {
  for (char* p = text; *p; p++) {
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  }
}

bool onlyBlanksFrom(const char* line, int position) {
  return position >= 0 && *skipBlanks(line + position) == 0;
}

// A backslash before "t" or "n" stands for a tab or a line feed.
void unescape(char* value) {
  char* out = value;
  for (const char* in = value; *in; in++) {
    if (in[0] == '\\' && (in[1] == 't' || in[1] == 'n')) {
      *out++ = in[1] == 't' ? '\t' : '\n';
      in++;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
}

void copyFact(char* to, size_t size, const char* from) {
  to[0] = 0;
  if (from) {
    strncpy(to, from, size - 1);
    to[size - 1] = 0;
  }
}

void defineScreenKeys() {
  int32_t width = 0, height = 0;
  configSurfaceSize(&width, &height);
  uint32_t ruq = configHash("ruq");
  char text[16];
  // Products of large dimensions wrap as 32-bit values do.
  int32_t quantised = int32_t(uint32_t(configQuantise(width)) * uint32_t(configQuantise(height)));
  formatTextN(text, sizeof text, "%d", quantised);
  configSet(configHash("SCREENSIZE", ruq), text);
  formatTextN(text, sizeof text, "%d", int32_t(uint32_t(width) * uint32_t(height)));
  configSet(configHash("SCREENSIZE_NQ", ruq), text);
}

// The integer value of [section] name as the store holds it now.
bool referencedValue(const char* section, const char* name, int32_t* value) {
  const char* text = configFind(configKeyHash(section, name));
  return text && configParseValue(text, value) == 0;
}

// The computed forms; 0 no form applies, 1 accepted (value in `value`),
// -1 the line is rejected.
int computedDefinition(const char* line, char* key, char* value) {
  char section[128];
  char name[kFieldBuffer];
  int32_t first = 0, second = 0;
  int end = -1, endSecond = -1;
  int32_t add = 0, multiplier = 1;

  // Every computed form names its setting in brackets; without one no form
  // can reach its fields, and the scans are the costly part of a line.
  if (!strchr(line, '[')) return 0;
  int fields = scanText(line, " %129[^= ] = [%127[^]]] %129[^+ \t] + %i%n", key, section, name,
                        &first, &end);
  if (fields == 4) {
    add = first;
  } else {
    end = endSecond = -1;
    fields = scanText(line, " %129[^= ] = [%127[^]]] %129[^* \t] * %i%n + %i%n", key, section,
                      name, &first, &end, &second, &endSecond);
    if (fields >= 4) {
      multiplier = first;
      add = fields == 5 ? second : 0;
      if (fields == 5) end = endSecond;
    } else {
      end = endSecond = -1;
      fields = scanText(line, " %129[^= ] = %i + [%127[^]]] %129[^* \t]%n *%i%n", key, &first,
                        section, name, &end, &second, &endSecond);
      if (fields < 4) return 0;
      add = first;
      multiplier = fields == 5 ? second : 1;
      if (fields == 5) end = endSecond;
    }
  }

  if (!onlyBlanksFrom(line, end) || strlen(key) > kFieldMax) return -1;
  int32_t referenced = 0;
  if (!referencedValue(section, name, &referenced)) return -1;
  int32_t result = int32_t(uint32_t(add) + uint32_t(referenced) * uint32_t(multiplier));
  formatTextN(value, kFieldBuffer, "%d", result);
  return 1;
}

// The plain form, the scan " %129[^= ] = %129c" written out: it is most
// lines of a large file, and the general scan engine was most of their cost.
// The same fields and the same count of them: the name runs to '=' or a
// space (a tab stays in it), the value is the rest after the blanks, both
// cut at 129 bytes.
int plainDefinition(const char* line, char* key, char* value) {
  const char* at = skipBlanks(line);
  size_t length = 0;
  while (length < kFieldMax + 2 && at[length] && at[length] != '=' && at[length] != ' ') length++;
  if (length == 0) return 0;
  memcpy(key, at, length);
  key[length] = 0;
  at = skipBlanks(at + length);
  if (*at != '=') return 1;
  at = skipBlanks(at + 1);
  if (*at == 0) return 1;
  length = strnlen(at, kFieldMax + 2);
  memcpy(value, at, length);
  value[length] = 0;
  return 2;
}

void definitionLine(char* line) {
  // Not cleared: every form that accepts a line stores both fields with
  // their terminators, and clearing them cost more than reading the line.
  char key[kFieldBuffer];
  char value[kFieldBuffer + 1];
  key[0] = value[0] = 0;

  int end = -1;
  // The quoted form needs a quote; most lines have none.
  bool accepted = strchr(line, '"') &&
                  scanText(line, " %129[^= ] = \"%129[^\"]%n", key, value, &end) == 2 &&
                  end >= 0 && strlen(key) <= kFieldMax && strlen(value) <= kFieldMax;
  if (!accepted) {
    if (char* hash = strchr(line, '#')) *hash = 0;
    if (char* slashes = strstr(line, "//")) *slashes = 0;
    // Every form below stores terminated fields, so nothing is cleared first.
    int computed = computedDefinition(line, key, value);
    if (computed < 0) return;
    if (computed == 0) {
      if (plainDefinition(line, key, value) != 2) return;
      if (strlen(key) > kFieldMax || strlen(value) > kFieldMax) return;
    }
  }

  trimTrailingBlanks(key);
  trimTrailingBlanks(value);
  if (strchr(value, '\\')) unescape(value);
  if (configStore.section == 0) return;
  if (!configStore.active) {
    openCondition.dropped++;
    return;
  }
  configSet(configHash(key, configStore.section), value);
}

// 1 when the line is a section line; the current section then changes.
bool sectionLine(const char* afterBracket) {
  char name[kFieldBuffer];
  if (scanText(afterBracket, "%129[^]]", name) == 1 && strlen(name) <= kFieldMax) {
    configStore.section = configHash(name);
    return true;
  }
  configStore.section = 0;
  return false;
}

// Whether `name` is the device's OS name, ignoring case.
bool isDeviceOs(const char* name) { return strcasecmp(name, configStore.osName) == 0; }

bool osCondition(const char* value) {
  if (strcmp(value, "ANY") == 0) return true;
  static const char* const kForms[] = {"%32s >= %d.%d", "%32s <= %d.%d", "%32s > %d.%d",
                                       "%32s < %d.%d"};
  char name[33];
  int32_t major = 0, minor = 0;
  errorSuspend();
  int32_t version = ruqDeviceGetInt(13);
  errorResume();
  int32_t osMajor = int32_t(uint32_t(version) >> 16), osMinor = version & 0xFFFF;
  bool flag = true;
  const char* osName = value;
  for (int form = 0; form < 4; form++) {
    if (scanText(value, kForms[form], name, &major, &minor) != 3) continue;
    bool above = osMajor > major || (osMajor == major && osMinor > minor);
    bool below = osMajor < major || (osMajor == major && osMinor < minor);
    switch (form) {
      case 0: flag = !below; break;
      case 1: flag = !above; break;
      case 2: flag = above; break;
      default: flag = below; break;
    }
    osName = name;
    break;
  }
  return flag && isDeviceOs(osName);
}

// What a condition line did: set the flag, or failed (and then the line is
// read again as a definition).
enum class Outcome { Set, Failed, FailedKeepingFlag };

Outcome idCondition(const char* value, uint8_t* flag) {
  if (strcmp(value, "ANY") == 0) {
    *flag = 1;
    return Outcome::Set;
  }
  char osName[1024];
  // Where the items start; an OS name alone leaves no items.
  int rest = int(strlen(value));
  if (scanText(value, "%s %n", osName, &rest) != 1) return Outcome::FailedKeepingFlag;
  bool osMatches = isDeviceOs(osName);
  const char* items = value + rest;
  uint32_t id = configStore.deviceId;

  uint32_t low = 0, high = 0;
  if (scanText(items, "%u - %u", &low, &high) == 2) {
    *flag = osMatches && id >= low && id <= high;
    return Outcome::Set;
  }

  errorSuspend();
  char idText[128];
  copyFact(idText, sizeof idText, ruqDeviceGetString(2));
  errorResume();

  *flag = 0;
  for (int item = 0;; item++) {
    int32_t number = 0;
    char text[128];
    int taken = -1;
    if (scanText(items, " %i%n", &number, &taken) == 1 && taken >= 0) {
      *flag |= osMatches && uint32_t(number) == id;
    } else {
      taken = -1;
      if (scanText(items, " \"%127[^\"]\"%n", text, &taken) != 1 || taken < 0) {
        if (item == 0) return Outcome::Failed;
        break;
      }
      *flag |= osMatches && strcasecmp(text, idText) == 0;
    }
    items += taken;
    int comma = -1;
    scanText(items, " ,%n", &comma);
    if (comma < 0) break;
    items += comma;
  }
  return Outcome::Set;
}

// Whether the line worked as a condition; a failed one is read again as a
// definition.
bool conditionLine(const char* afterBrace) {
  const char* text = skipBlanks(afterBrace);
  if (*text == '}') {
    configStore.active = 1;
    return true;
  }

  char section[128];
  // The name is unbounded in this form; a line never holds more than this.
  char name[kLineLength + 1];
  char expected[kFieldBuffer];
  if (scanText(text, " [%127[^]]] %[^ \t=] == \"%129[^\"]", section, name, expected) == 3 ||
      scanText(text, " [%127[^]]] %127[^ \t=] == %129[^ \t}]", section, name, expected) == 3) {
    char actual[CONFIG_VALUE_SIZE];
    errorSuspend();
    bool found = configGetString(section, name, actual) == 0;
    errorResume();
    configStore.active = found && strcasecmp(actual, expected) == 0;
    return true;
  }

  char value[894];
  if (scanText(text, " %127[^= ] = %893[^}]", name, value) != 2) {
    configStore.active = 0;
    return false;
  }
  upperCase(name);
  upperCase(value);
  trimTrailingBlanks(name);

  if (strcmp(name, "CLASS") == 0) {
    configStore.active = strcmp(value, "ANY") == 0 || strcasecmp(value, configStore.deviceClass) == 0;
    return true;
  }
  if (strcmp(name, "OS") == 0) {
    configStore.active = osCondition(value);
    return true;
  }
  if (strcmp(name, "ID") == 0) {
    uint8_t flag = configStore.active;
    Outcome outcome = idCondition(value, &flag);
    if (outcome == Outcome::FailedKeepingFlag) return false;
    configStore.active = flag;
    return outcome == Outcome::Set;
  }
  if (strcmp(name, "SCREENSIZE") == 0) {
    if (strcmp(value, "ANY") == 0) {
      configStore.active = 1;
      return true;
    }
    int32_t width = 0, height = 0;
    configSurfaceSize(&width, &height);
    const char* screenClass = configScreenClass(int64_t(width) * height);
    configStore.active = screenClass && strcasecmp(value, screenClass) == 0;
    return screenClass != nullptr;
  }
  configStore.active = 0;
  return false;
}

void noteCondition(const char* text, bool closes) {
  if (closes || configStore.active) {
    openCondition.line = 0;
    return;
  }
  openCondition.line = configStore.lineNumber + 1;
  openCondition.dropped = 0;
  formatTextN(openCondition.text, sizeof openCondition.text, "%s", text);
  trimTrailingBlanks(openCondition.text);
}

void reportOpenCondition() {
  if (openCondition.line == 0 || openCondition.dropped == 0) return;
  printf("Warning: %s line %u: the condition \"%s\" is never closed, so the %u setting%s after it "
         "%s left out. End its block with a line \"{}\" before the settings that do not depend on "
         "it.\n",
         configStore.label ? configStore.label : "configuration text", unsigned(openCondition.line),
         openCondition.text, unsigned(openCondition.dropped), openCondition.dropped == 1 ? "" : "s",
         openCondition.dropped == 1 ? "is" : "are");
  fflush(stdout);
}

void processLine(char* line) {
  char* text = const_cast<char*>(skipBlanks(line));
  if (*text == 0) return;
  if (text[0] == '#' || (text[0] == '/' && text[1] == '/')) return;
  if (text[0] == '[' && sectionLine(text + 1)) return;
  if (text[0] == '{') {
    const bool closes = *skipBlanks(text + 1) == '}';
    const bool condition = conditionLine(text + 1);
    noteCondition(text, closes);
    if (condition) return;
    // Read again as a definition, the failed condition is no setting of the
    // block it opened.
    const uint32_t dropped = openCondition.dropped;
    definitionLine(text);
    openCondition.dropped = dropped;
    return;
  }
  definitionLine(text);
}

}  // namespace

int configParseStream(ConfigFile* stream, const char* osName, const char* deviceClass,
                      uint32_t deviceId, const char* label) {
  if (!stream) {
    errorSet(DEV_CONFIG, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (!configStarted()) return 1;

  defineScreenKeys();
  configStore.section = 0;
  configStore.active = 1;
  configStore.lineNumber = 0;
  copyFact(configStore.osName, sizeof configStore.osName, osName);
  copyFact(configStore.deviceClass, sizeof configStore.deviceClass, deviceClass);
  configStore.deviceId = deviceId;
  configStore.label = label;
  openCondition = OpenCondition{};

  // The text is read a block at a time and split at line feeds with memchr:
  // a read per byte, each bracketed for the application's error state, cost
  // more than all the parsing. Carriage returns are dropped wherever they
  // stand; a line longer than kLineLength goes on as the next line.
  char block[4096];
  char line[kLineLength + 1];
  int length = 0;
  for (;;) {
    uint32_t blockLength = configFileRead(block, 1, sizeof block, stream);
    if (blockLength == 0) break;
    const char* at = block;
    const char* blockEnd = block + blockLength;
    while (at < blockEnd) {
      const char* feed = static_cast<const char*>(memchr(at, '\n', size_t(blockEnd - at)));
      const char* pieceEnd = feed ? feed : blockEnd;
      while (at < pieceEnd) {
        size_t room = size_t(kLineLength - length);
        size_t take = size_t(pieceEnd - at) < room ? size_t(pieceEnd - at) : room;
        const char* carriage = static_cast<const char*>(memchr(at, '\r', take));
        if (carriage) take = size_t(carriage - at);
        memcpy(line + length, at, take);
        length += int(take);
        at += take;
        if (carriage) {
          at++;
        } else if (length == kLineLength) {
          line[length] = 0;
          processLine(line);
          configStore.lineNumber++;
          length = 0;
        }
      }
      if (feed) {
        line[length] = 0;
        processLine(line);
        configStore.lineNumber++;
        length = 0;
        at = feed + 1;
      }
    }
  }
  if (length > 0) {
    line[length] = 0;
    processLine(line);
    configStore.lineNumber++;
  }
  reportOpenCondition();
  return 0;
}
