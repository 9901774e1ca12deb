// Whole-file reading and writing for the two tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruq {

bool readFile(const std::string& path, std::vector<uint8_t>* out, std::string* error);
// Writes through a temporary file beside `path`, so a failed run leaves no
// half-written module behind.
bool writeFile(const std::string& path, const std::vector<uint8_t>& data, std::string* error);

}  // namespace ruq
