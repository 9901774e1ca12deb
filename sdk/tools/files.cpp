/*
 * Reads a whole file into memory, and writes one through a temporary neighbour that is renamed to
 * the target once complete.
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ruq {

bool readFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  // fread returns 0 both at the end and on failure; the flag that tells them apart must be read
  // before fclose.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *error = "cannot read " + path;
  return ok;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data, std::string* error) {
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Buffered bytes may be written only now, so a failed close counts as a failed write. fclose
  // stands first so that it runs even when ok is already false.
  ok = (std::fclose(f) == 0) && ok;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(temporary.c_str());
    *error = "cannot write " + path;
  }
  return ok;
}

}  // namespace ruq
