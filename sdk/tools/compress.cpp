/*
 * Packs byte vectors into zlib, gzip or LZMA-alone streams and unpacks them again, one whole
 * buffer per call. compressStream picks the encoder from the format it is given, while
 * decompressStream first detects the format from the bytes and then picks the matching decoder.
 * The helpers share no state: a failure returns false with a message in *error, and a library
 * stream that has started is ended before its helper returns.
 */
#include "compress.h"

#include <lzma.h>
#include <zlib.h>

#include <cstring>

namespace ruq {

namespace {

// windowBits picks the wrapper as well as the window: 15 gives a zlib header, 15 + 16 a gzip one,
// both with a 32 KB window.
bool deflateInto(const std::vector<uint8_t>& data, int windowBits, std::vector<uint8_t>* out,
                 std::string* error) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    *error = "zlib cannot start a deflate stream";
    return false;
  }
  // The bound depends on the settings of the stream, so it is asked for after deflateInit2. With
  // that much room a single Z_FINISH call can write the whole output.
  out->resize(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int status = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) {
    *error = "zlib could not compress the module";
    return false;
  }
  return true;
}

bool lzmaInto(const std::vector<uint8_t>& data, std::vector<uint8_t>* out, std::string* error) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 9)) {
    *error = "liblzma has no preset 9";
    return false;
  }
  // The smallest dictionary that holds the whole module: the host's
  // decoder allocates all of it, and its detection accepts at most 9 MB.
  uint32_t dictionary = 4096;
  while (dictionary < data.size() && dictionary < (8u << 20)) dictionary <<= 1;
  // Replaces the preset's dictionary: 100000 bytes of data give 131072, and 10 MB stop the
  // doubling at 8 MB.
  options.dict_size = dictionary;
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&z, &options) != LZMA_OK) {
    *error = "liblzma cannot start an LZMA-alone encoder";
    return false;
  }
  out->resize(data.size() + data.size() / 2 + 1024);
  z.next_in = data.data();
  z.avail_in = data.size();
  z.next_out = out->data();
  z.avail_out = out->size();
  lzma_ret status;
  for (;;) {
    status = lzma_code(&z, LZMA_FINISH);
    if (status != LZMA_OK) break;
    if (z.avail_out == 0) {
      size_t used = out->size();
      out->resize(used * 2);
      // The resize may have moved the buffer, so the write position is worked out anew from
      // data().
      z.next_out = out->data() + used;
      z.avail_out = out->size() - used;
    }
  }
  out->resize(z.total_out);
  lzma_end(&z);
  // An LZMA-alone header takes 13 bytes: one of properties, four of dictionary size, eight of data
  // size. The check keeps the patch below inside the buffer.
  if (status != LZMA_STREAM_END || out->size() < 13) {
    *error = "liblzma could not compress the module";
    return false;
  }
  // liblzma writes the size as unknown (all 0xFF); the host's detection
  // needs the real one, little-endian in bytes 5 to 12.
  uint64_t size = data.size();
  // A size of 0x12345 puts 0x45 in byte 5, 0x23 in byte 6, 0x01 in byte 7 and zeros in the rest.
  for (int i = 0; i < 8; i++) (*out)[5 + i] = static_cast<uint8_t>(size >> (8 * i));
  return true;
}

bool inflateAll(const uint8_t* data, size_t size, int windowBits, std::vector<uint8_t>* out,
                std::string* error, size_t limit) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, windowBits) != Z_OK) {
    *error = "zlib cannot start an inflate stream";
    return false;
  }
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  out->clear();
  uint8_t buffer[16384];
  int status;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - z.avail_out));
    // Tested after each chunk of at most 16 KB, so a small input that unpacks to a huge output is
    // stopped soon after it passes the limit.
    if (out->size() > limit) {
      inflateEnd(&z);
      *error = "the compressed data unpacks to more than " + std::to_string(limit) + " bytes";
      return false;
    }
  } while (status == Z_OK);
  inflateEnd(&z);
  // Input that stops early ends the loop with Z_BUF_ERROR, for which zlib may leave msg null;
  // hence the fallback text.
  if (status != Z_STREAM_END) {
    *error = std::string("the compressed data is damaged (zlib: ") + (z.msg ? z.msg : "truncated") + ")";
    return false;
  }
  return true;
}

bool lzmaDecodeAll(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* error,
                   size_t limit) {
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&z, UINT64_MAX) != LZMA_OK) {
    *error = "liblzma cannot start an LZMA-alone decoder";
    return false;
  }
  z.next_in = data;
  z.avail_in = size;
  out->clear();
  uint8_t buffer[16384];
  lzma_ret status;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    // LZMA_FINISH says that no more input will come, so a cut stream ends in an error instead of
    // LZMA_OK without end.
    status = lzma_code(&z, LZMA_FINISH);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - z.avail_out));
    if (out->size() > limit) {
      lzma_end(&z);
      *error = "the LZMA data unpacks to more than " + std::to_string(limit) + " bytes";
      return false;
    }
  } while (status == LZMA_OK);
  lzma_end(&z);
  if (status != LZMA_STREAM_END) {
    *error = "the LZMA data is damaged or truncated";
    return false;
  }
  return true;
}

}  // namespace

bool compressStream(StreamFormat format, const std::vector<uint8_t>& data, std::vector<uint8_t>* out,
                    std::string* error) {
  switch (format) {
    case StreamFormat::STORED:
      *out = data;
      return true;
    case StreamFormat::ZLIB:
      return deflateInto(data, 15, out, error);
    case StreamFormat::GZIP:
      return deflateInto(data, 15 + 16, out, error);
    case StreamFormat::LZMA:
      return lzmaInto(data, out, error);
  }
  *error = "unknown compression";
  return false;
}

bool decompressStream(const std::vector<uint8_t>& file, StreamFormat* format, std::vector<uint8_t>* out,
                      std::string* error, size_t limit) {
  *format = detectStreamFormat(file.data(), file.size());
  switch (*format) {
    case StreamFormat::STORED:
      *out = file;
      return true;
    case StreamFormat::ZLIB:
      return inflateAll(file.data(), file.size(), 15, out, error, limit);
    case StreamFormat::GZIP:
      return inflateAll(file.data(), file.size(), 15 + 16, out, error, limit);
    case StreamFormat::LZMA:
      return lzmaDecodeAll(file.data(), file.size(), out, error, limit);
  }
  *error = "unknown format";
  return false;
}

}  // namespace ruq
