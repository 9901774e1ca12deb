// Pictures and sounds for a game: PNG, BMP and TGA files into RGB565 or
// XRGB8888 pixels, WAV files into a mixer sample, blits onto the surface,
// and frame timing over the timer.
//
// These are the SDK's own code, compiled into the module (not host calls);
// the PNG loader inflates through the host's decompression streams, so the
// module carries no inflater of its own.
#ifndef RUQ_ASSETS_H
#define RUQ_ASSETS_H
#include "types.h"
#include "surface.h"

RUQ_EXTERN_C_BEGIN

// A decoded picture. Rows are `pitch` bytes apart, top row first. `alpha`,
// when not null, holds one byte a pixel (width bytes a row, 0 transparent
// to 255 opaque): the PNG's alpha channel or tRNS chunk, a 32-bit BMP's
// alpha mask, a TGA's 8 attribute bits.
typedef struct ruqImage {
  int32_t width;
  int32_t height;
  int32_t pitch;
  ruqPixelType pixelType;  // RUQ_PIXEL_RGB565 or RUQ_PIXEL_XRGB8888
  void* pixels;
  uint8_t* alpha;
} ruqImage;

// Each of these returns 0, or 1 with the reason in ruqAssetError().
// `pixelType` is RUQ_PIXEL_RGB565 or RUQ_PIXEL_XRGB8888; colours are cut to
// the type's bits from the top, as the surface packs them.
//
// The file's kind comes from its first bytes (PNG signature, "BM", else TGA).
// PNG: every colour type and bit depth, palette transparency (tRNS), not
// interlaced. BMP: 8-bit palette, 24 and 32 bits, bottom-up and top-down.
// TGA: 24 and 32 bits (and 8-bit grey), uncompressed and RLE. At most
// 4096 x 4096 pixels, 16384 on a side.
int32_t ruqImageLoad(const char* path, ruqPixelType pixelType, ruqImage* image);
// The same from bytes in memory; `name` is used in messages.
int32_t ruqImageDecode(const void* data, int32_t length, const char* name, ruqPixelType pixelType,
                       ruqImage* image);
void ruqImageFree(ruqImage* image);

// A sound as the mixer plays it: signed 16-bit mono samples. 8-bit files
// are moved to 16 bits ((byte - 128) * 256); stereo is mixed down as the
// floor of the mean of the two channels.
typedef struct ruqWave {
  int16_t* samples;
  int32_t count;      // samples
  int32_t frequency;  // Hz, the file's
  int32_t fileChannels;
  int32_t fileBits;
} ruqWave;

// PCM WAV files, 8 or 16 bits, mono or stereo.
int32_t ruqWaveLoad(const char* path, ruqWave* wave);
int32_t ruqWaveDecode(const void* data, int32_t length, const char* name, ruqWave* wave);
void ruqWaveFree(ruqWave* wave);
// Plays the sound on a mixer channel at the file's frequency (the mixer's
// default is 11000 Hz); repeatCount as ruqSoundChannelPlay takes it. The
// wave must live while it plays.
int32_t ruqWavePlay(int32_t channel, const ruqWave* wave, int32_t repeatCount);

// The last loader's or blit's reason for failing: what, in which file,
// and what to do.
const char* ruqAssetError(void);

// The application surface as it stands (after ruqSurfaceSetFormat).
int32_t ruqAssetSurface(ruqSurfaceDesc* surface);

typedef struct ruqRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} ruqRect;

enum {
  RUQ_BLIT_COPY = 0,   // every pixel
  RUQ_BLIT_KEY = 1,    // pixels other than the key colour (in the image's pixel type)
  RUQ_BLIT_ALPHA = 2   // blended by the image's alpha: (s * a + d * (255 - a)) / 255
                       // per field as the pixel type stores it; without alpha, a copy
};

// Draws `part` of the image (null: all of it) at x, y of the target, which
// has the image's pixel type. Whatever falls outside the image or the target
// is left out. 0, or 1 (ruqAssetError) for a wrong mode or pixel type.
int32_t ruqImageBlit(const ruqSurfaceDesc* target, int32_t x, int32_t y, const ruqImage* image,
                     const ruqRect* part, int32_t mode, uint32_t key);

// Frame timing. Call ruqFrameMark() once a frame (just after presenting),
// and yield with ruqFrameYield() (ruqDeviceYield, timed) to have the share
// of time inside yields; the figures cover the frames marked since
// ruqFrameReset(), at most the last RUQ_FRAME_HISTORY of them, measured in
// whole milliseconds with ruqTimerGetMs(). The share of time inside other
// host calls is not seen from the module: ruqrun --stats shows it.
enum { RUQ_FRAME_HISTORY = 1024 };
typedef struct ruqFrameStats {
  int32_t frames;        // frames measured
  int32_t minimumMs;
  int32_t medianMs;
  int32_t percentile99Ms;
  int32_t maximumMs;
  int32_t framesPer1000s;  // frames per second times 1000
  int32_t overBudget;      // frames that took longer than the budget
  int32_t budgetMs;
  int32_t yieldPermille;   // thousandths of the time inside ruqFrameYield
} ruqFrameStats;
// budgetMs 0 or less: 16.
void ruqFrameReset(int32_t budgetMs);
void ruqFrameMark(void);
int64_t ruqFrameYield(int32_t ms);
// 0, or 1 (and zeros) before two frames were marked.
int32_t ruqFrameGetStats(ruqFrameStats* stats);

RUQ_EXTERN_C_END
#endif
