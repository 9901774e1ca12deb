/*
 * Answers numbered device properties, memory figures, random words and console output for the rest
 * of the host. platformLayerStart fills the shared `platform` buffers from the PDL calls, and
 * later property requests read them, so it has to run first: until then the name, id and language
 * are empty. Memory is read afresh for each request, while the random source is opened by the
 * first request and its descriptor kept.
 */
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "diag/message.h"
#include "platform/pdl.h"

namespace {

struct PlatformState {
  char deviceName[256];
  char uniqueId[256];
  char language[256];
  // Shared by string properties 13, 14 and 20: the next of these answers overwrites the last, so a
  // caller must use or copy the text before asking again. Longer texts are cut to 63 characters.
  char scratch[64];
};
PlatformState platform;

const char* randomSourcePath = "/dev/urandom";
// -1 means not open; platformRandom then opens the current path.
int randomSource = -1;

void closeRandomSource() {
  if (randomSource >= 0) close(randomSource);
  randomSource = -1;
}

const char* copyToScratch(const char* text) {
  if (!text) text = "";
  size_t length = strnlen(text, sizeof platform.scratch - 1);
  memcpy(platform.scratch, text, length);
  platform.scratch[length] = 0;
  return platform.scratch;
}

// Kilobytes from meminfo times 1024 overflow 32 bits above 2 GiB; the figure
// is clamped so that the free-memory check still sees "plenty".
int32_t clampedBytes(long long kilobytes) {
  // 3145728 kB (3 GiB) gives 3221225472 here, which a 64-bit value still holds, and is then cut to
  // 2147483647.
  long long bytes = kilobytes * 1024;
  if (bytes > 2147483647LL) return 2147483647;
  if (bytes < 0) return 0;
  return int32_t(bytes);
}

}  // namespace

int platformLayerStart() {
  // A SIGTRAP sent by raise or kill would otherwise end the process.
  signal(SIGTRAP, SIG_IGN);
  PDL_GetDeviceName(platform.deviceName, 255);
  // The result may be ignored: on failure the buffer is left untouched, so a first start keeps the
  // empty id.
  PDL_GetUniqueID(platform.uniqueId, 255);
  PDL_GetLanguage(platform.language, 255);
  return 0;
}

void platformLayerStop() {}

const char* platformString(int32_t property) {
  switch (property) {
    case 0:
    case 1:
      return "WEBOS";
    case 2:
      return PDL_GetHardware();
    case 13: {
      PDL_OSVersion version;
      if (PDL_GetOSVersion(&version) != PDL_NOERROR) return copyToScratch("");
      // The version record lives on this stack frame, so its text must be copied out before
      // returning.
      return copyToScratch(version.versionText);
    }
    case 14: {
      struct utsname names;
      return copyToScratch(uname(&names) == 0 ? names.release : "");
    }
    case 20:
      return copyToScratch(platform.language);
    case 21:
      return platform.deviceName;
    case 25:
      return platform.uniqueId;
    default:
      return nullptr;
  }
}

bool platformInt(int32_t property, int32_t* value) {
  switch (property) {
    case 0:
      *value = 20;
      return true;
    case 1:
      *value = 5002;
      return true;
    case 4:
      *value = languageNumber(platform.language);
      return true;
    case 6:
      *value = platformMemory().freeBytes;
      return true;
    case 7:
      *value = platformMemory().totalBytes;
      return true;
    case 8:
      *value = 5;
      return true;
    case 10:
      *value = 100;
      return true;
    case 12:
      *value = 1;
      return true;
    // Major version in the upper half, minor in the lower, each cut to 8 bits: "22.04" gives 22 *
    // 65536 + 4 = 1441796. An unknown version still counts as answered, with 0.
    case 13: {
      PDL_OSVersion version;
      if (PDL_GetOSVersion(&version) != PDL_NOERROR) {
        *value = 0;
        return true;
      }
      *value = (version.majorVersion & 0xFF) * 65536 + (version.minorVersion & 0xFF);
      return true;
    }
    default:
      return false;
  }
}

MemoryFigures platformMemoryFrom(const char* path) {
  MemoryFigures figures = {0, 0};
  FILE* file = fopen(path, "r");
  if (!file) return figures;
  char line[512];
  long long total = 0, available = 0;
  // Reading stops once both figures are non-zero; a missing line leaves its figure 0.
  while ((total == 0 || available == 0) && fgets(line, sizeof line, file)) {
    if (strncmp(line, "MemTotal:", 9) == 0) total = strtoll(line + 9, nullptr, 10);
    if (strncmp(line, "MemFree:", 8) == 0) available = strtoll(line + 8, nullptr, 10);
  }
  fclose(file);
  figures.freeBytes = clampedBytes(available);
  figures.totalBytes = clampedBytes(total);
  return figures;
}

MemoryFigures platformMemory() { return platformMemoryFrom("/proc/meminfo"); }

// Only the pointer is kept, so the path must outlive its use. Closing the old source makes the
// next platformRandom open the new one.
void platformSetRandomSource(const char* path) {
  closeRandomSource();
  randomSourcePath = path;
}

uint32_t platformRandom() {
  if (randomSource < 0) {
    randomSource = open(randomSourcePath, O_RDONLY | O_CLOEXEC);
    if (randomSource < 0) {
      // Saved at once, since later calls may change errno.
      int error = errno;
      errorMessageAndBreak("error opening %s: %d", randomSourcePath, error);
      return 0;
    }
    // The source can be reopened after a path change, but the exit handler is registered just
    // once.
    static bool closeAtExit = false;
    if (!closeAtExit) {
      atexit(closeRandomSource);
      closeAtExit = true;
    }
  }
  uint32_t word = 0;
  ssize_t got = read(randomSource, &word, sizeof word);
  // A short or failed read gives 0, which a caller cannot tell from a random 0.
  return got == ssize_t(sizeof word) ? word : 0;
}

void platformConsoleWrite(const char* text) {
  fputs(text, stdout);
  fflush(stdout);
}

int platformLaunchBrowser(const char* url) { return PDL_LaunchBrowser(url) == PDL_NOERROR ? 0 : 1; }

int32_t languageNumber(const char* language) {
  static const struct {
    char code[3];
    int8_t number;
  } languages[] = {
      {"en", 1},  {"fr", 2},  {"de", 3},  {"es", 4},  {"it", 5},  {"pt", 6},  {"nl", 7},  {"tr", 8},
      {"hr", 9},  {"cs", 10}, {"da", 11}, {"fi", 12}, {"hu", 13}, {"no", 14}, {"pl", 15}, {"ru", 16},
      {"sr", 17}, {"sk", 18}, {"sl", 19}, {"sv", 20}, {"uk", 21}, {"el", 22}, {"ja", 23}, {"zn", 25},
      {"ko", 26}, {"is", 27}, {"th", 29}, {"af", 30}, {"sq", 31}, {"am", 32}, {"ar", 33}, {"hy", 34},
      {"az", 35}, {"tl", 36}, {"be", 37}, {"bn", 38}, {"bg", 39}, {"my", 40}, {"ca", 41}, {"et", 42},
      {"gd", 44}, {"ka", 45}, {"gu", 46}, {"iw", 47}, {"hi", 48}, {"in", 49}, {"ga", 50}, {"kn", 51},
      {"kk", 52}, {"lo", 54}, {"lv", 55}, {"lt", 56}, {"mk", 57}, {"ms", 58}, {"ml", 59}, {"mr", 60},
      {"mo", 61}, {"mn", 62}, {"pa", 63}, {"ro", 64}, {"so", 66}, {"sw", 67}, {"tg", 68}, {"ta", 69},
      {"bo", 71}, {"tk", 73}, {"ur", 74}, {"uz", 75}, {"vi", 76}, {"cy", 77}, {"zu", 78},
  };
  if (!language || !language[0] || !language[1]) return 0;
  // Setting bit 0x20 lowers ASCII capitals, so "EN_us" matches "en" and gives 1; everything after
  // the second letter is ignored.
  char first = char(language[0] | 0x20), second = char(language[1] | 0x20);
  for (const auto& entry : languages) {
    if (entry.code[0] == first && entry.code[1] == second) return entry.number;
  }
  return 0;
}
