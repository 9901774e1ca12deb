// Decompression for the application: streams that pull compressed bytes from
// a read callback and hand out decompressed bytes on request, and a one-call
// form over a buffer. Stored, zlib, gzip and LZMA-alone data are recognised
// from their first bytes.
#ifndef RUQ_COMPRESSION_H
#define RUQ_COMPRESSION_H

#include "types.h"

RUQ_EXTERN_C_BEGIN

// Formats, and the values of a requested format (where 0 asks for detection).
enum {
  RUQ_COMPRESSION_DETECT = 0,
  RUQ_COMPRESSION_STORED = 1,  // bytes are passed through
  RUQ_COMPRESSION_ZLIB = 2,    // RFC 1950
  RUQ_COMPRESSION_GZIP = 3,    // RFC 1952
  RUQ_COMPRESSION_LZMA = 4     // 13-byte LZMA-alone header, then LZMA1 data
};

// Error codes of the Compression device beside the common ERR_* codes.
enum {
  RUQ_COMPRESSION_ERR_FORMAT = 1000,  // format mismatch, bad header or corrupt data
  RUQ_COMPRESSION_ERR_END = 1002      // the compressed input ended
};

// What a stream asks its read callback for: up to `count` bytes at `buffer`.
typedef struct ruqCompressionReadRequest {
  void* buffer;
  int32_t count;
} ruqCompressionReadRequest;
RUQ_LAYOUT(sizeof(ruqCompressionReadRequest) == 8);
RUQ_LAYOUT(offsetof(ruqCompressionReadRequest, buffer) == 0);
RUQ_LAYOUT(offsetof(ruqCompressionReadRequest, count) == 4);

// Returns the number of bytes delivered (a negative number counts as 0).
// Delivering fewer than asked tells the stream that its input has ended.
typedef int32_t (*ruqCompressionReadCallback)(ruqCompressionReadRequest* request, void* context);

typedef struct ruqCompressionStream ruqCompressionStream;

// Slot 289. Decompresses `inputLength` bytes at `input`. With `*output` set,
// at most `*outputLength` bytes go into that buffer; with `*output` null, a
// buffer from the application's memory manager is returned in `*output` holding
// exactly the decompressed bytes (free it with ruqFree). `*outputLength`
// receives the number of bytes. 0 success, 1 failure (output and length 0).
int32_t ruqCompressionDecompress(const void* input, int32_t inputLength, void** output,
                                 int32_t* outputLength, int32_t format);

// Slot 290. 0 success, 1 when `stream` is not an open stream.
int32_t ruqCompressionDecompressStreamClose(ruqCompressionStream* stream);

// Slot 291. Opens one of at most four streams; null on failure.
ruqCompressionStream* ruqCompressionDecompressStreamOpen(int32_t format,
                                                         ruqCompressionReadCallback callback,
                                                         void* context);

// Slot 292. `*count` bytes are wanted at `buffer`; on return it holds the
// number delivered. 0 success (0 bytes after the end of zlib, gzip and LZMA
// data), 1 failure.
int32_t ruqCompressionDecompressStreamRead(ruqCompressionStream* stream, void* buffer,
                                           int32_t* count);

RUQ_EXTERN_C_END

#endif
