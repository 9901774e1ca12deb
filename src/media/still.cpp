// JPEG stills through libjpeg (the jpeg62 interface), read from memory.
//
// libjpeg reports fatal errors through error_exit, which by default ends the
// process; here it jumps back to the decode call instead. Nothing between the
// setjmp and the jump owns a C++ object, and the decoder is destroyed on the
// way out, so the jump leaks nothing.
#include "media/still.h"

#include <setjmp.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "display/pixel.h"
#include "memory/memory.h"

namespace {

// ---- Source manager over a buffer in memory.

// Two bytes handed to the decoder when it wants more than the buffer has:
// an end-of-image marker, so a truncated file ends as a short image
// (libjpeg warns and fills the rest) rather than a read past the buffer.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void sourceInit(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr decoder) {
  decoder->src->next_input_byte = kEndOfImage;
  decoder->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void sourceSkip(j_decompress_ptr decoder, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = decoder->src;
  // Skipping past the end leaves nothing; the next fill gives the end marker.
  if (size_t(count) > source->bytes_in_buffer) {
    source->next_input_byte += source->bytes_in_buffer;
    source->bytes_in_buffer = 0;
    return;
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= size_t(count);
}

void sourceTerm(j_decompress_ptr) {}

// ---- Errors.

struct Failure {
  jpeg_error_mgr manager;
  jmp_buf back;
};

void errorExit(j_common_ptr decoder) {
  Failure* failure = reinterpret_cast<Failure*>(decoder->err);
  longjmp(failure->back, 1);
}

// A few hundred bytes of JPEG can claim 30000 x 30000 pixels, and a
// progressive one makes libjpeg hold a coefficient for every one of them
// (gigabytes) before the first row comes out. A still is drawn once on a
// phone or tablet screen: no side above 4096 is needed, and the decoder gets
// at most 64 MB, which a 4096 x 4096 colour image with the usual halved
// chroma fits; past it libjpeg stops with its out-of-memory error.
constexpr JDIMENSION kMaxSide = 4096;
constexpr long kMemoryLimit = 64L * 1024 * 1024;

// libjpeg's reasons that mean memory rather than data: the memory manager
// found nothing, or wanted a temporary file for what did not fit the limit.
bool outOfMemory(const Failure& failure) {
  int code = failure.manager.msg_code;
  return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE || code == JERR_TFILE_CREATE;
}

// Warnings (a truncated file, extra bytes) are not worth a console line.
void outputMessage(j_common_ptr) {}

struct Decoder {
  jpeg_decompress_struct decoder;
  Failure failure;
  jpeg_source_mgr source;
};

void decoderOpen(Decoder* d, const uint8_t* data, size_t size) {
  d->decoder.err = jpeg_std_error(&d->failure.manager);
  d->failure.manager.error_exit = errorExit;
  d->failure.manager.output_message = outputMessage;
  jpeg_create_decompress(&d->decoder);
  d->decoder.mem->max_memory_to_use = kMemoryLimit;
  d->source.next_input_byte = data;
  d->source.bytes_in_buffer = size;
  d->source.init_source = sourceInit;
  d->source.fill_input_buffer = sourceFill;
  d->source.skip_input_data = sourceSkip;
  d->source.resync_to_restart = jpeg_resync_to_restart;
  d->source.term_source = sourceTerm;
  d->decoder.src = &d->source;
}

void storePixel(uint8_t* at, int32_t bytes, uint32_t value) {
  switch (bytes) {
    case 2: {
      uint16_t half = uint16_t(value);
      memcpy(at, &half, 2);
      break;
    }
    case 4:
      memcpy(at, &value, 4);
      break;
    default:
      // Pixels are little-endian words; 1 and 3 bytes keep the low bytes.
      for (int32_t i = 0; i < bytes; i++) at[i] = uint8_t(value >> (8 * i));
      break;
  }
}

int32_t clipAxis(int32_t position, int32_t imageSize, int32_t surfaceSize, int32_t* source, int32_t* destination) {
  int64_t first = position < 0 ? -int64_t(position) : 0;
  int64_t start = position < 0 ? 0 : position;
  int64_t length = int64_t(imageSize) - first;
  if (start + length > surfaceSize) length = int64_t(surfaceSize) - start;
  if (length <= 0 || imageSize <= 0 || surfaceSize <= 0) {
    *source = *destination = 0;
    return 0;
  }
  *source = int32_t(first);
  *destination = int32_t(start);
  return int32_t(length);
}

}  // namespace

StillClip stillClip(int32_t x, int32_t y, int32_t imageWidth, int32_t imageHeight, int32_t surfaceWidth,
                    int32_t surfaceHeight) {
  StillClip clip;
  clip.width = clipAxis(x, imageWidth, surfaceWidth, &clip.sourceX, &clip.destinationX);
  clip.height = clipAxis(y, imageHeight, surfaceHeight, &clip.sourceY, &clip.destinationY);
  if (clip.width == 0 || clip.height == 0) clip = {0, 0, 0, 0, 0, 0};
  return clip;
}

int stillSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
  Decoder d;
  decoderOpen(&d, data, size);
  int result = 1;
  if (setjmp(d.failure.back) == 0) {
    jpeg_read_header(&d.decoder, TRUE);
    *width = int32_t(d.decoder.image_width);
    *height = int32_t(d.decoder.image_height);
    result = 0;
  }
  jpeg_destroy_decompress(&d.decoder);
  return result;
}

StillResult stillDraw(const uint8_t* data, size_t size, int32_t x, int32_t y, const ruqSurfaceDesc& surface) {
  Decoder d;
  decoderOpen(&d, data, size);
  // Volatile: these change after the setjmp and are read after the jump.
  uint8_t* volatile row = nullptr;
  volatile StillResult result = StillResult::Damaged;
  if (setjmp(d.failure.back) == 0) {
    jpeg_read_header(&d.decoder, TRUE);
    d.decoder.out_color_space = JCS_RGB;
    if (d.decoder.image_width > kMaxSide || d.decoder.image_height > kMaxSide) {
      jpeg_destroy_decompress(&d.decoder);
      return StillResult::NoMemory;
    }
    StillClip clip = stillClip(x, y, int32_t(d.decoder.image_width), int32_t(d.decoder.image_height),
                               surface.width, surface.height);
    int32_t bytes = pixelBytes(surface.pixelType);
    if (clip.width == 0 || bytes == 0 || !surface.pixels) {
      result = StillResult::Invisible;
    } else {
      jpeg_start_decompress(&d.decoder);
      row = static_cast<uint8_t*>(ruqMallocOS(size_t(d.decoder.output_width) * 3, 0));
      if (!row) {
        result = StillResult::NoMemory;
      } else {
        JSAMPROW rows[1] = {row};
        int32_t last = clip.sourceY + clip.height;
        for (int32_t line = 0; line < last; line++) {
          if (jpeg_read_scanlines(&d.decoder, rows, 1) != 1) break;
          if (line < clip.sourceY) continue;
          uint8_t* out = static_cast<uint8_t*>(surface.pixels) +
                         int64_t(clip.destinationY + line - clip.sourceY) * surface.pitch +
                         int64_t(clip.destinationX) * bytes;
          const uint8_t* in = row + size_t(clip.sourceX) * 3;
          for (int32_t column = 0; column < clip.width; column++, in += 3, out += bytes)
            storePixel(out, bytes, pixelPack(surface.pixelType, in[0], in[1], in[2]));
        }
        result = StillResult::Drawn;
      }
    }
  } else if (outOfMemory(d.failure)) {
    result = StillResult::NoMemory;
  }
  free(row);
  jpeg_destroy_decompress(&d.decoder);
  return result;
}
