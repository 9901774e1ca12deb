// Parsing a 2000-line configuration file into the store and 10,000 lookups,
// beside reading the same file line by line with the C library's fgets, in
// the same run. Prints both times and their ratio (best of several rounds).
//
// Then three large files that once took minutes, each parsed beside two ways
// the C library reads the same bytes: a getc loop (what a hand-written
// parser of bytes would do) and one fread of the whole file. The files:
// 100,000 distinct keys, 100,000 redefinitions of one key, 100,000 keys with
// one value, and 100,000 lines of comments. The goal for each is a parse of
// at most 3 times the getc loop and under 0.3 s.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/store.h"
#include "core/device.h"
#include "fs/fs.h"

namespace {

constexpr int kLines = 2000;
constexpr int kLookups = 10000;
constexpr int kRounds = 5;

double seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A configuration of the usual kinds of lines: sections, comments, plain,
// quoted and computed definitions, and conditional blocks. Returns the keys
// that are defined, as (section, key).
std::vector<std::pair<std::string, std::string>> writeConfiguration(const char* path) {
  std::vector<std::pair<std::string, std::string>> keys;
  FILE* file = fopen(path, "w");
  if (!file) {
    perror(path);
    exit(1);
  }
  std::string section;
  for (int line = 0, n = 0; line < kLines; line++, n++) {
    if (line % 40 == 0) {
      section = "Section" + std::to_string(line / 40);
      fprintf(file, "[%s]\n", section.c_str());
      continue;
    }
    std::string key = "Key" + std::to_string(n);
    switch (line % 8) {
      case 1:
        fprintf(file, "# a comment about %s\n", key.c_str());
        continue;
      case 2:
        fprintf(file, "%s = \"quoted text %d # kept\"\n", key.c_str(), n);
        break;
      case 3:
        fprintf(file, "%s = [RUQ] SCREENSIZE * 2 + %d\n", key.c_str(), n);
        break;
      case 4:
        fprintf(file, "{OS = ANY}\n");
        continue;
      case 5:
        fprintf(file, "  %s\t= %d   // trailing comment\n", key.c_str(), n * 7);
        break;
      case 6:
        fprintf(file, "{}\n");
        continue;
      default:
        fprintf(file, "%s = value number %d with some words\n", key.c_str(), n % 100);
        break;
    }
    keys.emplace_back(section, key);
  }
  fclose(file);
  return keys;
}

double timeFgets(const char* path, long* checksum) {
  double start = seconds();
  FILE* file = fopen(path, "r");
  char line[1024];
  long sum = 0;
  while (fgets(line, sizeof line, file)) sum += long(strlen(line));
  fclose(file);
  *checksum = sum;
  return seconds() - start;
}

// The parse alone goes to `parseTime`; the result is parse and lookups.
double timeConfiguration(const char* path,
                         const std::vector<std::pair<std::string, std::string>>& keys,
                         int* found, double* parseTime) {
  devicesStop(SW_CONFIG);
  devicesStart(SW_CONFIG);
  double start = seconds();
  ConfigFile* file = configFileOpen(path);
  configParseStream(file, "WEBOS", "Phone", 1, "bench.yve");
  configFileClose(file);
  *parseTime = seconds() - start;
  char value[CONFIG_VALUE_SIZE];
  int hits = 0;
  for (int i = 0; i < kLookups; i++) {
    // Every tenth lookup asks for a key that is not there.
    if (i % 10 == 9) {
      hits += configGetString("Nowhere", "Nothing", value) == 0;
    } else {
      const auto& key = keys[size_t(i) % keys.size()];
      hits += configGetString(key.first.c_str(), key.second.c_str(), value) == 0;
    }
  }
  *found = hits;
  return seconds() - start;
}

// One of the large files: `lines` definitions in one section.
struct LargeCase {
  const char* name;
  // The definition of line `i`.
  std::string (*line)(int i);
  // Entries the store must hold afterwards and the value of the last key.
  int32_t entries;
  const char* lastKey;
  std::string lastValue;
};

constexpr int kLargeLines = 100000;
constexpr int kLargeRounds = 3;
constexpr double kGoalRatio = 3.0;
constexpr double kGoalSeconds = 0.3;

void writeLarge(const char* path, const LargeCase& large) {
  FILE* file = fopen(path, "w");
  if (!file) {
    perror(path);
    exit(1);
  }
  fprintf(file, "[Level]\n");
  for (int i = 0; i < kLargeLines; i++) fprintf(file, "%s\n", large.line(i).c_str());
  fclose(file);
}

// Every byte of the file through the C library's getc.
double timeGetc(const char* path, long* bytes) {
  double start = seconds();
  FILE* file = fopen(path, "rb");
  long count = 0, newlines = 0;
  for (int c; (c = getc(file)) != EOF; count++) newlines += c == '\n';
  fclose(file);
  *bytes = count;
  if (newlines == 0) *bytes = -1;  // the loop must have seen the lines
  return seconds() - start;
}

// The whole file in one fread.
double timeFread(const char* path, long bytes) {
  static std::vector<char> buffer;
  buffer.resize(size_t(bytes) + 1);
  double start = seconds();
  FILE* file = fopen(path, "rb");
  size_t got = fread(buffer.data(), 1, buffer.size(), file);
  fclose(file);
  double elapsed = seconds() - start;
  if (long(got) != bytes) {
    printf("fread read %zu of %ld bytes\n", got, bytes);
    exit(1);
  }
  return elapsed;
}

double timeParse(const char* path) {
  devicesStop(SW_CONFIG);
  devicesStart(SW_CONFIG);
  double start = seconds();
  ConfigFile* file = configFileOpen(path);
  configParseStream(file, "WEBOS", "Phone", 1, "large.yve");
  configFileClose(file);
  return seconds() - start;
}

// false when the store does not hold what the file says.
bool runLarge(const LargeCase& large, bool* goalMet) {
  const char* path = "large.yve";
  writeLarge(path, large);
  double bestGetc = 1e9, bestFread = 1e9, bestParse = 1e9;
  long bytes = 0;
  for (int round = 0; round < kLargeRounds; round++) {
    double getcTime = timeGetc(path, &bytes);
    double freadTime = timeFread(path, bytes);
    double parseTime = timeParse(path);
    if (getcTime < bestGetc) bestGetc = getcTime;
    if (freadTime < bestFread) bestFread = freadTime;
    if (parseTime < bestParse) bestParse = parseTime;
  }
  char value[CONFIG_VALUE_SIZE] = "";
  bool found = configGetString("Level", large.lastKey, value) == 0;
  // The two screen-size keys are defined in every parse.
  int32_t entries = configStore.entryCount - 2;
  unlink(path);

  double ratio = bestParse / bestGetc;
  bool met = ratio <= kGoalRatio && bestParse < kGoalSeconds;
  *goalMet = *goalMet && met;
  printf("%-26s %8ld bytes: getc %8.3f ms, fread %7.3f ms, parse %8.3f ms, parse/getc %5.2f  %s\n",
         large.name, bytes, bestGetc * 1e3, bestFread * 1e3, bestParse * 1e3, ratio,
         met ? "goal met" : "GOAL MISSED");
  bool defined = !large.lastValue.empty();
  if (found != defined || (defined && large.lastValue != value) || entries != large.entries) {
    printf("wrong store for %s: %d entries (%d expected), %s = \"%s\" (\"%s\" expected)\n",
           large.name, int(entries), int(large.entries), large.lastKey, found ? value : "(none)",
           large.lastValue.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main() {
  char folder[] = "/tmp/zv-config-bench-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) {
    perror("scratch folder");
    return 1;
  }
  const char* path = "bench.yve";
  auto keys = writeConfiguration(path);
  devicesStart(SW_CONFIG | SW_FILE);
  driveMapRam(folder);

  double bestFgets = 1e9, bestConfig = 1e9, bestParse = 1e9;
  long checksum = 0;
  int found = 0;
  for (int round = 0; round < kRounds; round++) {
    double fgetsTime = timeFgets(path, &checksum);
    double parseTime = 0;
    double configTime = timeConfiguration(path, keys, &found, &parseTime);
    if (fgetsTime < bestFgets) bestFgets = fgetsTime;
    if (configTime < bestConfig) bestConfig = configTime;
    if (parseTime < bestParse) bestParse = parseTime;
  }
  unlink(path);

  const LargeCase largeCases[] = {
      {"distinct keys", [](int i) { return "Key" + std::to_string(i) + " = value " + std::to_string(i); },
       kLargeLines, "Key99999", "value 99999"},
      {"redefinitions of one key", [](int i) { return "Key = value " + std::to_string(i); }, 1, "Key",
       "value 99999"},
      {"keys with one value", [](int i) { return "Key" + std::to_string(i) + " = the same value"; },
       kLargeLines, "Key99999", "the same value"},
      // Nothing is defined: the key looked up afterwards must stay undefined.
      {"comments", [](int i) { return "# a comment about nothing in particular, number " + std::to_string(i); },
       0, "Key99999", ""},
  };
  printf("large files, %d lines each; goal: parse at most %.0f times a getc loop and under %.1f s\n",
         kLargeLines, kGoalRatio, kGoalSeconds);
  bool goalMet = true, storesRight = true;
  for (const LargeCase& large : largeCases) storesRight &= runLarge(large, &goalMet);
  printf("large files: %s\n", goalMet ? "every goal met" : "a goal was missed");
  devicesStop(DEVICES_ALL);
  rmdir(folder);

  int expected = kLookups - kLookups / 10;
  printf("configuration: %d lines, %zu keys, %d bytes read by fgets\n", kLines, keys.size(),
         int(checksum));
  printf("fgets line by line:        %10.3f ms\n", bestFgets * 1e3);
  printf("parse + %d lookups:     %10.3f ms  (parse alone %.3f ms)\n", kLookups,
         bestConfig * 1e3, bestParse * 1e3);
  printf("ratio (configuration / fgets): %.1f\n", bestConfig / bestFgets);
  if (found != expected) {
    printf("wrong lookups: %d found, %d expected\n", found, expected);
    return 1;
  }
  return storesRight ? 0 : 1;
}
