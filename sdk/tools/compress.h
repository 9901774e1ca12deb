// The compressed forms of a module file, as the host's decompression streams
// read them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format.h"

namespace ruq {

// Compresses `data` into `format`. LZMA output is LZMA-alone whose header
// carries the real uncompressed size (the host takes an unknown size for
// stored data) and whose dictionary fits the host's limit.
bool compressStream(StreamFormat format, const std::vector<uint8_t>& data, std::vector<uint8_t>* out,
                    std::string* error);

// Detects the format as the host does and decompresses the whole stream,
// refusing to produce more than `limit` bytes.
bool decompressStream(const std::vector<uint8_t>& file, StreamFormat* format, std::vector<uint8_t>* out,
                      std::string* error, size_t limit = size_t(256) << 20);

}  // namespace ruq
