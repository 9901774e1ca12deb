// Parsing a 2000-line configuration file into the store and 10,000 lookups,
// beside reading the same file line by line with the C library's fgets, in
// the same run. Prints both times and their ratio (best of several rounds).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/config.h"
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
  devicesStop(DEVICES_ALL);
  unlink(path);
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
  return 0;
}
