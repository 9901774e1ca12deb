/*
 * Finds the installed vector package by probing a fixed list of folders, and turns its text files
 * into key/value records whose hex fields are decoded separately. The calls share no state, and a
 * file that cannot be opened gives an empty list.
 */
#include "vectors.h"

#include <glob.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>

std::string vectorsFolder() {
  static const char* const patterns[] = {
      "/usr/lib/python3/dist-packages/cryptography_vectors",
      "/usr/lib/python3*/site-packages/cryptography_vectors",
      "/usr/local/lib/python3*/dist-packages/cryptography_vectors",
      "/usr/local/lib/python3*/site-packages/cryptography_vectors",
  };
  for (const char* pattern : patterns) {
    glob_t found;
    if (glob(pattern, 0, nullptr, &found) == 0) {
      for (size_t i = 0; i < found.gl_pathc; i++) {
        struct stat info;
        std::string folder = found.gl_pathv[i];
        // A match counts only if it holds hashes/SHA1, so an incomplete folder does not hide a
        // good one further on.
        if (stat((folder + "/hashes/SHA1").c_str(), &info) == 0) {
          globfree(&found);
          return folder;
        }
      }
    }
    globfree(&found);
  }
  return "";
}

namespace {

std::string trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<VectorRecord> readVectorFile(const std::string& path, const std::string& lastKey) {
  std::vector<VectorRecord> records;
  std::ifstream file(path);
  VectorRecord current;
  std::string line;
  while (std::getline(file, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // In "[mod = 1024]" the closing bracket is at index 11, so the ten characters "mod = 1024"
    // remain.
    if (line[0] == '[') line = trim(line.substr(1, line.find(']') - 1));
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = trim(line.substr(0, equals));
    current[key] = trim(line.substr(equals + 1));
    // This stores a copy and leaves `current` filled, which is how later records inherit fields.
    if (key == lastKey) records.push_back(current);
  }
  return records;
}

Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  // An odd last digit is dropped: "0a1" gives the single byte 0a.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string toHex(const Bytes& bytes) {
  std::string hex;
  char pair[3];
  for (uint8_t byte : bytes) {
    snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}
