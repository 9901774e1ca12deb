// The Compression device: four decompression streams over read callbacks,
// with the format taken from the first bytes of the input, and the one-call
// form over a buffer.
#include <lzma.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <ruq/compression.h>
#include <ruq/memory.h>

#include "core/app_calls.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "compression/stream.h"
#include "memory/memory.h"

namespace {

constexpr int kStreamCount = 4;
// zlib and gzip input is pulled in blocks of 2048 bytes (the gzip header must
// lie within the first), gathered eight at a time: inflate runs markedly
// slower when it is re-entered every 2048 bytes of input.
constexpr uint32_t kZlibBlockSize = 2048;
constexpr uint32_t kZlibInputSize = 8 * kZlibBlockSize;
constexpr uint32_t kLzmaInputSize = 1024;
constexpr uint32_t kDetectionSize = 13;  // the LZMA-alone header is the longest probe

// LZMA-alone header: properties byte, 4-byte dictionary size, 8-byte size.
constexpr uint8_t kLzmaPropertiesMax = 225;
constexpr uint32_t kLzmaDictionaryMax = 0x900000;

}  // namespace

struct ruqCompressionStream {
  z_stream inflater;
  int32_t errorCode;  // kept: every later read fails with it again
  uint8_t* zlibInput;
  uint8_t gzipHeaderPending;
  uint32_t bytesRequested;
  int32_t format;
  uint8_t inputEnd;
  uint8_t directCall;

  // Bytes read ahead to recognise the format; handed out before any other.
  uint8_t detection[kDetectionSize];
  uint8_t detectionCount;
  uint8_t detectionNext;

  lzma_stream* lzma;
  uint8_t* lzmaInput;
  uint32_t lzmaInputPosition;
  uint32_t lzmaInputCount;
  // Bytes the header says are still to come. Streams written without an end
  // mark end only here: a decoder cannot tell where their data stops.
  uint64_t lzmaRemaining;
  uint8_t lzmaFinished;
  uint8_t lzmaAppMemory;  // made by the application's memory manager

  ruqCompressionReadCallback callback;
  void* context;

  // A read is under way; a close from inside its callback is held until the
  // read has ended, since the read still uses the record and its buffers.
  uint8_t reading;
  uint8_t closePending;

  // The stream's own end is checked (module files): a gzip member's CRC-32
  // and length, and LZMA data against the size its header states.
  uint8_t checked;
  uint8_t gzipMember;    // a gzip header was parsed: its trailer follows the data
  uint8_t inflateEnded;  // the deflate data ended (and, for zlib, its Adler-32 matched)
  uint32_t gzipCrc;
  uint32_t gzipLength;
};

namespace {

struct CompressionState {
  uint8_t inUse[kStreamCount];
  ruqCompressionStream streams[kStreamCount];
  int32_t counter;  // where the search for a free record starts
};

CompressionState compression;

int fail(int32_t code, int32_t severity) {
  errorSet(DEV_COMPRESSION, code, severity);
  return 1;
}

// Memory for the host's own buffers: the process allocator, its failures
// marked for the insufficient-memory report.
void* hostAlloc(size_t size, int report) { return ruqMallocOS(size, report); }
void hostFree(void* block) { free(block); }

// The callback is the application's when the application itself opened the
// stream: no host-internal call is in progress and an application runs.
bool hostIsCaller() { return errorInternalDepth() != 0 || !applicationRunning(); }

// The LZMA decoder's memory: the host's, or the application's memory manager
// for a stream the application opened (its dictionary counts against the
// application's heaps).
void* lzmaAllocHost(void*, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return hostAlloc(count * size, 0);
}
void lzmaFreeHost(void*, void* block) { hostFree(block); }
void* lzmaAllocApp(void*, size_t count, size_t size) {
  if (size != 0 && count > size_t(INT32_MAX) / size) return nullptr;
  return ruqMalloc(int32_t(count * size));
}
void lzmaFreeApp(void*, void* block) { ruqFree(block); }

const lzma_allocator hostLzmaAllocator = {lzmaAllocHost, lzmaFreeHost, nullptr};
const lzma_allocator appLzmaAllocator = {lzmaAllocApp, lzmaFreeApp, nullptr};

const lzma_allocator* lzmaAllocatorOf(const ruqCompressionStream& stream) {
  return stream.lzmaAppMemory ? &appLzmaAllocator : &hostLzmaAllocator;
}

int streamIndex(const ruqCompressionStream* stream) {
  for (int i = 0; i < kStreamCount; i++) {
    if (stream == &compression.streams[i] && compression.inUse[i]) return i;
  }
  return -1;
}

// Asks the read callback for `wanted` bytes. A short answer (a negative one
// counts as 0) ends the input; a claim of more than was asked counts as what
// was asked.
uint32_t pull(ruqCompressionStream& stream, uint8_t* buffer, uint32_t wanted) {
  ruqCompressionReadRequest request = {buffer, int32_t(wanted)};
  int32_t delivered =
      stream.directCall
          ? stream.callback(&request, stream.context)
          : int32_t(callApp(reinterpret_cast<const void*>(stream.callback), uintptr_t(&request),
                            uintptr_t(stream.context)));
  if (delivered < 0) delivered = 0;
  if (uint32_t(delivered) > wanted) delivered = int32_t(wanted);
  // A stream closed by its own callback takes no more input; the read under
  // way fails once it has unwound.
  if (stream.closePending) delivered = 0;
  if (uint32_t(delivered) < wanted) stream.inputEnd = 1;
  return uint32_t(delivered);
}

uint32_t takeDetectionBytes(ruqCompressionStream& stream, uint8_t* buffer, uint32_t wanted) {
  uint32_t count = stream.detectionCount < wanted ? stream.detectionCount : wanted;
  memcpy(buffer, stream.detection + stream.detectionNext, count);
  stream.detectionNext = uint8_t(stream.detectionNext + count);
  stream.detectionCount = uint8_t(stream.detectionCount - count);
  return count;
}

// Every decoder's input: the detection bytes first, then the callback. Bytes
// read ahead are still handed out after the input has ended.
uint32_t readInput(ruqCompressionStream& stream, uint8_t* buffer, uint32_t wanted) {
  uint32_t delivered = takeDetectionBytes(stream, buffer, wanted);
  if (delivered == wanted || stream.inputEnd) return delivered;
  return delivered + pull(stream, buffer + delivered, wanted - delivered);
}

uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

int32_t detectFormat(ruqCompressionStream& stream) {
  if (stream.inputEnd) return RUQ_COMPRESSION_STORED;
  uint8_t* probe = stream.detection;
  stream.detectionCount = uint8_t(pull(stream, probe, 2));
  if (stream.detectionCount < 2) {
    stream.inputEnd = 1;
    return RUQ_COMPRESSION_STORED;
  }
  if (probe[0] == 0x1F && probe[1] == 0x8B) return RUQ_COMPRESSION_GZIP;

  // RFC 1950: method 8 with a window of at most 32 KB, and a header checksum.
  uint32_t cmf = probe[0], flg = probe[1];
  bool zlibHeader = (cmf >> 4) <= 7 && (cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0;
  if (zlibHeader && !(flg & 0x20)) return RUQ_COMPRESSION_ZLIB;

  if (!stream.inputEnd) {
    stream.detectionCount = uint8_t(stream.detectionCount + pull(stream, probe + 2, 11));
  }
  // A size whose upper half is not zero (such as the all-ones "unknown" size)
  // is taken for data that only happens to look like a header.
  bool lzmaHeader = stream.detectionCount == kDetectionSize && probe[9] == 0 &&
                    probe[10] == 0 && probe[11] == 0 && probe[12] == 0 &&
                    probe[0] <= kLzmaPropertiesMax &&
                    littleEndian32(probe + 1) <= kLzmaDictionaryMax;
  return lzmaHeader ? RUQ_COMPRESSION_LZMA : RUQ_COMPRESSION_STORED;
}

int setUpInflater(ruqCompressionStream& stream, int32_t requested) {
  stream.zlibInput = static_cast<uint8_t*>(hostAlloc(kZlibInputSize, 1));
  if (!stream.zlibInput) return fail(ERR_MEM, SEV_MISUSE);
  stream.format = requested;
  int windowBits;
  if (requested == RUQ_COMPRESSION_DETECT || requested == RUQ_COMPRESSION_GZIP) {
    // The gzip header is ours to parse; zlib sees the raw deflate data.
    stream.gzipHeaderPending = 1;
    windowBits = -15;
  } else if (requested == RUQ_COMPRESSION_ZLIB) {
    windowBits = 15;
  } else {
    return fail(ERR_DATA, SEV_FAILURE);
  }
  if (inflateInit2(&stream.inflater, windowBits) != Z_OK) {
    hostFree(stream.zlibInput);
    stream.zlibInput = nullptr;
    return fail(ERR_DATA, SEV_FAILURE);
  }
  return 0;
}

int lzmaError(lzma_ret result) {
  return fail(result == LZMA_MEM_ERROR ? int32_t(ERR_MEM) : int32_t(RUQ_COMPRESSION_ERR_FORMAT), SEV_FAILURE);
}

int setUpLzma(ruqCompressionStream& stream) {
  uint8_t header[kDetectionSize];
  if (readInput(stream, header, kDetectionSize) < kDetectionSize) {
    return fail(RUQ_COMPRESSION_ERR_FORMAT, SEV_FAILURE);
  }
  const lzma_allocator* allocator = lzmaAllocatorOf(stream);
  stream.lzma = static_cast<lzma_stream*>(allocator->alloc(nullptr, 1, sizeof(lzma_stream)));
  if (!stream.lzma) return fail(ERR_MEM, SEV_FAILURE);
  *stream.lzma = LZMA_STREAM_INIT;
  stream.lzma->allocator = allocator;

  // The header is parsed here rather than by liblzma's LZMA-alone reader,
  // which would refuse the sizes of streams that carry an end mark.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_ret result = lzma_properties_decode(&filters[0], allocator, header, 5);
  if (result != LZMA_OK) return lzmaError(result);
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = UINT32_MAX;  // unknown: the end mark or the size below ends it
  options->ext_size_high = UINT32_MAX;
  if (stream.checked) {
    // The decoder itself then ends the data at the stated size and checks
    // that the coded data ends there too (with or without an end mark):
    // damaged data that only decodes to the right length is caught.
    options->ext_size_low = littleEndian32(header + 5);
    options->ext_size_high = littleEndian32(header + 9);
  }
  result = lzma_raw_decoder(stream.lzma, filters);
  allocator->free(nullptr, options);
  if (result != LZMA_OK) return lzmaError(result);

  stream.lzmaInput = static_cast<uint8_t*>(allocator->alloc(nullptr, 1, kLzmaInputSize));
  if (!stream.lzmaInput) return fail(ERR_MEM, SEV_FAILURE);
  stream.lzmaRemaining = uint64_t(littleEndian32(header + 5)) |
                         uint64_t(littleEndian32(header + 9)) << 32;
  return 0;
}

void releaseStream(int index) {
  ruqCompressionStream& stream = compression.streams[index];
  if (stream.lzma || stream.lzmaInput) {
    // The application's heaps are gone once it has ended; so is what they held.
    if (!stream.lzmaAppMemory || applicationRunning()) {
      const lzma_allocator* allocator = lzmaAllocatorOf(stream);
      if (stream.lzma) {
        lzma_end(stream.lzma);
        allocator->free(nullptr, stream.lzma);
      }
      allocator->free(nullptr, stream.lzmaInput);
    }
  } else {
    inflateEnd(&stream.inflater);
    hostFree(stream.zlibInput);
  }
  memset(&stream, 0, sizeof stream);
  compression.inUse[index] = 0;
}

ruqCompressionStream* openStream(int32_t format, ruqCompressionReadCallback callback,
                                 void* context, bool directCall, bool appMemory,
                                 bool checked = false) {
  if (format < RUQ_COMPRESSION_DETECT || format > RUQ_COMPRESSION_LZMA || !callback) {
    fail(ERR_PARAM, SEV_FAILURE);
    return nullptr;
  }
  int index = -1;
  for (int i = 0; i < kStreamCount && index < 0; i++) {
    int candidate = int((uint32_t(compression.counter) + uint32_t(i)) % kStreamCount);
    if (!compression.inUse[candidate]) index = candidate;
  }
  if (index < 0) {
    fail(ERR_TOO_MANY, SEV_MISUSE);
    return nullptr;
  }
  compression.inUse[index] = 1;
  compression.counter = int32_t(uint32_t(compression.counter) + 1);
  ruqCompressionStream& stream = compression.streams[index];
  memset(&stream, 0, sizeof stream);
  stream.callback = callback;
  stream.context = context;
  stream.directCall = directCall;
  stream.lzmaAppMemory = appMemory;
  stream.checked = checked;

  int32_t detected = detectFormat(stream);
  if (format != RUQ_COMPRESSION_DETECT && format != detected) {
    fail(RUQ_COMPRESSION_ERR_FORMAT, SEV_FAILURE);
    releaseStream(index);
    return nullptr;
  }
  stream.format = detected;
  int setUpFailed = 0;
  if (detected == RUQ_COMPRESSION_LZMA) {
    setUpFailed = setUpLzma(stream);
  } else if (detected == RUQ_COMPRESSION_ZLIB || detected == RUQ_COMPRESSION_GZIP) {
    setUpFailed = setUpInflater(stream, format);
  }
  if (setUpFailed) {
    releaseStream(index);
    return nullptr;
  }
  return &stream;
}

// Reads a stream that failed: the same code again, nothing delivered.
int failStream(ruqCompressionStream& stream, int32_t code) {
  stream.errorCode = code;
  return fail(code, SEV_FAILURE);
}

int readStored(ruqCompressionStream& stream, uint8_t* buffer, uint32_t wanted, uint32_t* delivered) {
  if (stream.inputEnd && stream.detectionCount == 0) {
    return failStream(stream, RUQ_COMPRESSION_ERR_END);
  }
  uint32_t count = readInput(stream, buffer, wanted);
  if (count == 0) return failStream(stream, RUQ_COMPRESSION_ERR_END);
  *delivered = count;
  return 0;
}

// RFC 1952 member header. 0 with the offset of the deflate data, or 1 when
// the bytes are not a header this reader takes (wrong magic or method,
// reserved flags, or a header longer than the bytes at hand).
int parseGzipHeader(const uint8_t* bytes, uint32_t length, uint32_t* dataOffset) {
  enum : uint8_t { FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10, FRESERVED = 0xE0 };
  if (length < 10 || bytes[0] != 0x1F || bytes[1] != 0x8B || bytes[2] != 8) return 1;
  uint8_t flags = bytes[3];
  if (flags & FRESERVED) return 1;
  uint32_t position = 10;  // magic, method, flags, then time, extra flags and OS
  if (flags & FEXTRA) {
    if (length - position < 2) return 1;
    uint32_t extraLength = uint32_t(bytes[position]) | uint32_t(bytes[position + 1]) << 8;
    position += 2;
    if (length - position < extraLength) return 1;
    position += extraLength;
  }
  const uint8_t texts[] = {FNAME, FCOMMENT};
  for (uint8_t text : texts) {
    if (!(flags & text)) continue;
    const void* end = memchr(bytes + position, 0, length - position);
    if (!end) return 1;
    position = uint32_t(static_cast<const uint8_t*>(end) - bytes) + 1;
  }
  if (flags & FHCRC) {
    if (length - position < 2) return 1;
    position += 2;
  }
  *dataOffset = position;
  return 0;
}

int startGzipMember(ruqCompressionStream& stream) {
  stream.gzipHeaderPending = 0;
  uint32_t filled = readInput(stream, stream.zlibInput, kZlibBlockSize);
  uint32_t dataOffset = 0;
  if (parseGzipHeader(stream.zlibInput, filled, &dataOffset) != 0) {
    // Not gzip after all: the same bytes are read as zlib data.
    dataOffset = 0;
    if (inflateReset2(&stream.inflater, 15) != Z_OK) return failStream(stream, ERR_DATA);
  } else {
    stream.gzipMember = 1;
    stream.gzipCrc = uint32_t(crc32(0, nullptr, 0));
  }
  stream.inflater.next_in = stream.zlibInput + dataOffset;
  stream.inflater.avail_in = filled - dataOffset;
  return 0;
}

// The 8-byte gzip trailer after the deflate data: CRC-32 and length (modulo
// 2^32) of the member's output. 0 when both match.
int checkGzipTrailer(ruqCompressionStream& stream) {
  z_stream& inflater = stream.inflater;
  uint8_t trailer[8];
  uint32_t have = inflater.avail_in < 8 ? inflater.avail_in : 8;
  memcpy(trailer, inflater.next_in, have);
  inflater.next_in += have;
  inflater.avail_in -= have;
  while (have < 8 && !stream.inputEnd) have += readInput(stream, trailer + have, 8 - have);
  if (have < 8) return failStream(stream, RUQ_COMPRESSION_ERR_END);
  if (littleEndian32(trailer) != stream.gzipCrc || littleEndian32(trailer + 4) != stream.gzipLength)
    return failStream(stream, RUQ_COMPRESSION_ERR_FORMAT);
  return 0;
}

// On failure `*delivered` still counts the bytes that were decoded into the
// buffer (the one-call form reports them); the stream API hands out none.
int readInflated(ruqCompressionStream& stream, uint8_t* buffer, uint32_t wanted,
                 uint32_t* delivered) {
  if (stream.gzipHeaderPending && startGzipMember(stream) != 0) return 1;
  z_stream& inflater = stream.inflater;
  inflater.next_out = buffer;
  inflater.avail_out = wanted;
  int result;
  for (;;) {
    result = inflate(&inflater, Z_NO_FLUSH);
    bool wantsInput = (result == Z_OK || result == Z_BUF_ERROR) && inflater.avail_out > 0 &&
                      inflater.avail_in == 0;
    if (wantsInput) {
      if (stream.inputEnd) {
        *delivered = wanted - inflater.avail_out;
        return failStream(stream, RUQ_COMPRESSION_ERR_END);
      }
      inflater.next_in = stream.zlibInput;
      inflater.avail_in = 0;
      while (inflater.avail_in < kZlibInputSize && !stream.inputEnd) {
        inflater.avail_in += readInput(stream, stream.zlibInput + inflater.avail_in, kZlibBlockSize);
      }
      continue;
    }
    if (result != Z_OK || inflater.avail_out == 0) break;
  }
  *delivered = wanted - inflater.avail_out;
  if (stream.checked && stream.gzipMember && (result == Z_OK || result == Z_STREAM_END)) {
    stream.gzipCrc = uint32_t(crc32(stream.gzipCrc, buffer, uInt(*delivered)));
    stream.gzipLength += *delivered;
  }
  if (result == Z_STREAM_END && !stream.inflateEnded) {
    stream.inflateEnded = 1;
    if (stream.checked && stream.gzipMember && checkGzipTrailer(stream) != 0) return 1;
  }
  switch (result) {
    case Z_OK:
    case Z_STREAM_END:
      return 0;
    case Z_DATA_ERROR:
    case Z_NEED_DICT:
      return failStream(stream, RUQ_COMPRESSION_ERR_FORMAT);
    case Z_BUF_ERROR:
      return failStream(stream, RUQ_COMPRESSION_ERR_END);
    default:
      return failStream(stream, ERR_DATA);
  }
}

int readLzma(ruqCompressionStream& stream, uint8_t* buffer, uint32_t wanted, uint32_t* delivered) {
  uint32_t produced = 0;
  while (!stream.lzmaFinished && produced < wanted) {
    // A checked stream is ended by the decoder, which knows the size and
    // checks the end of the coded data.
    if (stream.lzmaRemaining == 0 && !stream.checked) {
      stream.lzmaFinished = 1;
      break;
    }
    if (stream.lzmaInputPosition == stream.lzmaInputCount && !stream.inputEnd) {
      stream.lzmaInputPosition = 0;
      stream.lzmaInputCount = readInput(stream, stream.lzmaInput, kLzmaInputSize);
    }
    // Even with no input left the decoder may hold decoded bytes that did
    // not fit the last read (the rest of a long match).
    uint32_t space = wanted - produced;
    if (!stream.checked && stream.lzmaRemaining < space) space = uint32_t(stream.lzmaRemaining);
    uint32_t available = stream.lzmaInputCount - stream.lzmaInputPosition;
    lzma_stream& decoder = *stream.lzma;
    decoder.next_in = stream.lzmaInput + stream.lzmaInputPosition;
    decoder.avail_in = available;
    decoder.next_out = buffer + produced;
    decoder.avail_out = space;
    lzma_ret result = lzma_code(&decoder, LZMA_RUN);
    uint32_t consumed = available - uint32_t(decoder.avail_in);
    uint32_t made = space - uint32_t(decoder.avail_out);
    stream.lzmaInputPosition += consumed;
    produced += made;
    stream.lzmaRemaining -= made;
    if (result == LZMA_STREAM_END) {
      stream.lzmaFinished = 1;
    } else if (result == LZMA_BUF_ERROR || (consumed == 0 && made == 0)) {
      // No progress is possible: the input ended inside the data.
      *delivered = produced;
      return failStream(stream, RUQ_COMPRESSION_ERR_END);
    } else if (result != LZMA_OK) {
      *delivered = produced;
      return failStream(stream, RUQ_COMPRESSION_ERR_FORMAT);
    }
  }
  if (stream.lzmaRemaining == 0 && !stream.checked) stream.lzmaFinished = 1;
  *delivered = produced;
  return 0;
}

int readStream(ruqCompressionStream& stream, uint8_t* buffer, uint32_t wanted, uint32_t* delivered) {
  *delivered = 0;
  if (stream.errorCode != 0) return fail(stream.errorCode, SEV_FAILURE);
  stream.bytesRequested += wanted;
  switch (stream.format) {
    case RUQ_COMPRESSION_STORED:
      return readStored(stream, buffer, wanted, delivered);
    case RUQ_COMPRESSION_LZMA:
      return readLzma(stream, buffer, wanted, delivered);
    default:
      return readInflated(stream, buffer, wanted, delivered);
  }
}

// Grows the output by half, and by at least one byte.
uint32_t grownCapacity(uint32_t capacity) {
  uint64_t grown = uint64_t(capacity) * 3 / 2;
  if (grown <= capacity) grown = uint64_t(capacity) + 1;
  return grown > INT32_MAX ? uint32_t(INT32_MAX) : uint32_t(grown);
}

// Reads the whole stream into a buffer of the application's memory manager
// that starts at the input's size and grows by half until a read comes back
// short; then the buffer is cut to what it holds. On failure `*bytes` is what
// was allocated so far (for the caller to free) and 1 is returned.
int readIntoNewBuffer(ruqCompressionStream& stream, uint32_t capacity, uint8_t** bytes,
                      uint32_t* produced) {
  int result = 0;
  for (;;) {
    uint32_t grown = grownCapacity(capacity);
    void* larger = grown > capacity ? ruqRealloc(*bytes, int32_t(grown)) : nullptr;
    if (!larger) {
      result = fail(ERR_MEM, SEV_FAILURE);
      break;
    }
    *bytes = static_cast<uint8_t*>(larger);
    capacity = grown;
    uint32_t wanted = capacity - *produced, delivered = 0;
    result = readStream(stream, *bytes + *produced, wanted, &delivered);
    *produced += delivered;
    if (result != 0 || delivered < wanted) break;
  }
  if (*produced > 0 && *produced < capacity) {
    // A block that cannot shrink is still good as it is.
    if (void* fitted = ruqRealloc(*bytes, int32_t(*produced))) *bytes = static_cast<uint8_t*>(fitted);
  }
  return result;
}

int compressionStart() {
  stateOnceInit(ONCE_COMPRESSION, &compression, sizeof compression);
  return 0;
}

void compressionStop() {
  for (int i = 0; i < kStreamCount; i++) {
    if (compression.inUse[i]) releaseStream(i);
  }
  memset(&compression, 0, sizeof compression);
  stateOnceClear(ONCE_COMPRESSION);
}

}  // namespace

extern "C" ruqCompressionStream* ruqCompressionDecompressStreamOpen(
    int32_t format, ruqCompressionReadCallback callback, void* context) {
  bool host = hostIsCaller();
  return openStream(format, callback, context, host, !host);
}

extern "C" int32_t ruqCompressionDecompressStreamRead(ruqCompressionStream* stream, void* buffer,
                                                      int32_t* count) {
  if (streamIndex(stream) < 0) return fail(ERR_PARAM, SEV_MISUSE);
  if (!buffer || !count || *count <= 0) {
    if (count) *count = 0;
    return fail(ERR_PARAM, SEV_FAILURE);
  }
  if (stream->reading) return fail(ERR_PARAM, SEV_MISUSE);  // from inside its own callback
  uint32_t delivered = 0;
  stream->reading = 1;
  int result = readStream(*stream, static_cast<uint8_t*>(buffer), uint32_t(*count), &delivered);
  stream->reading = 0;
  if (stream->closePending) {
    // Closed by its own callback: the record goes now, and what this read
    // got is lost with it.
    releaseStream(streamIndex(stream));
    *count = 0;
    return fail(ERR_PARAM, SEV_FAILURE);
  }
  *count = result == 0 ? int32_t(delivered) : 0;
  return result;
}

extern "C" int32_t ruqCompressionDecompressStreamClose(ruqCompressionStream* stream) {
  int index = streamIndex(stream);
  if (index < 0 || stream->closePending) return fail(ERR_PARAM, SEV_MISUSE);
  if (stream->reading) {
    stream->closePending = 1;
    return 0;
  }
  releaseStream(index);
  return 0;
}

extern "C" int32_t ruqCompressionDecompress(const void* input, int32_t inputLength, void** output,
                                            int32_t* outputLength, int32_t format) {
  bool badArguments = !input || !output || !outputLength || inputLength <= 0 ||
                      format < RUQ_COMPRESSION_DETECT || format > RUQ_COMPRESSION_LZMA ||
                      (*output && *outputLength <= 0);
  if (badArguments) {
    if (output) *output = nullptr;
    if (outputLength) *outputLength = 0;
    return fail(ERR_PARAM, SEV_FAILURE);
  }

  MemorySource source = {static_cast<const uint8_t*>(input), uint32_t(inputLength)};
  // The callback is our own, so it is called directly whoever opened the
  // stream; the decoder's memory still follows the caller.
  ruqCompressionStream* stream =
      openStream(format, memorySourceRead, &source, true, !hostIsCaller());
  bool ownBuffer = *output == nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(*output);
  uint32_t produced = 0;
  bool failed = stream == nullptr;

  if (!failed) {
    failed = ownBuffer ? readIntoNewBuffer(*stream, uint32_t(inputLength), &bytes, &produced) != 0
                       : readStream(*stream, bytes, uint32_t(*outputLength), &produced) != 0;
  }
  // The end of the input ends stored data, which has no end of its own.
  // Compressed data that ends before its own end is damaged (cut short).
  bool truncated = false;
  if (failed && stream && stream->errorCode == RUQ_COMPRESSION_ERR_END) {
    if (stream->format == RUQ_COMPRESSION_STORED) {
      failed = false;
    } else {
      truncated = true;
      fail(RUQ_COMPRESSION_ERR_FORMAT, SEV_FAILURE);
    }
  }
  if (stream) releaseStream(streamIndex(stream));

  if (failed) {
    if (ownBuffer) ruqFree(bytes);
    // What was decoded into the caller's buffer stays there, and the caller
    // learns how much it is.
    bool keep = truncated && !ownBuffer;
    *output = keep ? bytes : nullptr;
    *outputLength = keep ? int32_t(produced) : 0;
    return 1;
  }
  *output = bytes;
  *outputLength = int32_t(produced);
  return 0;
}

const Device compressionDevice = {
    .name = "Compression",
    .switchBit = SW_COMPRESSION,
    .onFailure = StartFailure::Ignored,
    .start = compressionStart,
    .stop = compressionStop,
};

ruqCompressionStream* streamOpenChecked(int32_t format, ruqCompressionReadCallback callback,
                                        void* context) {
  bool host = hostIsCaller();
  return openStream(format, callback, context, host, !host, true);
}

int32_t streamFinish(ruqCompressionStream* stream) {
  if (streamIndex(stream) < 0) {
    fail(ERR_PARAM, SEV_MISUSE);
    return ERR_PARAM;
  }
  if (stream->errorCode != 0) return stream->errorCode;
  // What is left is decoded and dropped: only the end and its check count.
  static uint8_t scratch[4096];
  for (;;) {
    if (stream->format == RUQ_COMPRESSION_STORED) return 0;
    if (stream->format == RUQ_COMPRESSION_LZMA ? stream->lzmaFinished != 0
                                               : stream->inflateEnded != 0)
      return 0;
    uint32_t delivered = 0;
    if (readStream(*stream, scratch, sizeof scratch, &delivered) != 0) return stream->errorCode;
    // A read that neither delivers nor ends would never finish.
    if (delivered == 0) {
      failStream(*stream, RUQ_COMPRESSION_ERR_END);
      return RUQ_COMPRESSION_ERR_END;
    }
  }
}

int32_t memorySourceRead(ruqCompressionReadRequest* request, void* context) {
  auto* source = static_cast<MemorySource*>(context);
  uint32_t count = request->count > 0 ? uint32_t(request->count) : 0;
  if (count > source->remaining) count = source->remaining;
  memcpy(request->buffer, source->next, count);
  source->next += count;
  source->remaining -= count;
  return int32_t(count);
}
