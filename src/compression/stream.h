// Decompression streams as the host uses them: the module loader reads every
// module file through one, and the configuration reader decompresses module
// headers with decompressBuffer. These are the application's own slots under
// their host names, so host and application get exactly the same semantics.
//
// A stream opened by host code calls its read callback directly, on the
// current stack; host code that runs while the application runs brackets its
// use with errorSuspend()/errorResume() (which also keeps the application's
// error state untouched), else the callback would be taken for the
// application's and called on the application's stack.
#pragma once

#include <stdint.h>

#include <ruq/compression.h>

// A read callback over bytes in memory: give it a MemorySource as context.
struct MemorySource {
  const uint8_t* next;
  uint32_t remaining;
};
int32_t memorySourceRead(ruqCompressionReadRequest* request, void* context);

// `format` 0 detects; null on failure (too many streams, bad format, a format
// other than the requested one, a header the decoder rejects).
inline ruqCompressionStream* streamOpen(int32_t format, ruqCompressionReadCallback callback,
                                        void* context) {
  return ruqCompressionDecompressStreamOpen(format, callback, context);
}

// For a module file: as streamOpen, and the stream's own end is checked as
// it is reached (the Adler-32 of zlib data, the CRC-32 and length of a gzip
// member, LZMA data against the size its header states), where a stream for
// the application stops at the last byte it hands out.
ruqCompressionStream* streamOpenChecked(int32_t format, ruqCompressionReadCallback callback,
                                        void* context);

// Decodes and drops the rest of the stream up to its own end. 0 when it ended
// there cleanly with its check matching (stored data has neither: always 0);
// otherwise the stream's error code: RUQ_COMPRESSION_ERR_FORMAT for damaged
// data or a check that does not match, RUQ_COMPRESSION_ERR_END for data cut
// short. A stream that failed before gives the code it failed with.
int32_t streamFinish(ruqCompressionStream* stream);

// `*count` in: bytes wanted (above 0), out: bytes delivered. 0 or 1.
inline int32_t streamRead(ruqCompressionStream* stream, void* buffer, int32_t* count) {
  return ruqCompressionDecompressStreamRead(stream, buffer, count);
}

inline int32_t streamClose(ruqCompressionStream* stream) {
  return ruqCompressionDecompressStreamClose(stream);
}

// One call over a buffer; host callers always pass their own output buffer.
inline int32_t decompressBuffer(const void* input, int32_t length, void** output,
                                int32_t* outputLength, int32_t format) {
  return ruqCompressionDecompress(input, length, output, outputLength, format);
}
