// Presenting a 320 x 480 RGB565 application surface into a 32-bit (XRGB8888)
// device surface through the host's chosen conversion routine, beside SDL
// 1.2's own SDL_BlitSurface of the same pair of software surfaces and beside
// memcpy of the destination frame, in one run: the whole frame, and a 64 x 64
// dirty rectangle. Beside them, what the chosen routine gains over the
// general one, and a quarter-turned frame.
//
//   present_bench [--rounds N]
//
// Each time is the best of N rounds (the contenders take turns within each
// round), in processor time of this thread. The goals: the whole frame at
// least 15 times as fast as SDL's blit and at least 0.4 times as fast as the
// memcpy. The host's pixels are checked against the general routine, and
// SDL's colour bits against the host's (SDL leaves the spare byte 0 where the
// host sets it); only wrong pixels fail the run, a missed goal is printed.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "display/pixel.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_SANITIZED 1
#endif
#endif

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 480;
constexpr int32_t kRect = 64;
constexpr int32_t kRectX = 128;  // a 2-aligned but not 4-aligned column would do as well
constexpr int32_t kRectY = 208;
constexpr double kSdlGoal = 15.0;
constexpr double kMemcpyGoal = 0.4;

double now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best time of one call of `run`, repeated `repeats` times per measurement so
// that short runs rise well above the clock's grain.
template <typename Run>
void timeBest(double& best, int32_t repeats, Run run) {
  double start = now();
  for (int32_t k = 0; k < repeats; k++) run();
  double each = (now() - start) / repeats;
  if (each < best) best = each;
}

ruqSurfaceDesc describe(SDL_Surface* surface, ruqPixelType type) {
  return {surface->w, surface->h, surface->pitch, type, surface->pixels};
}

bool samePixels(const SDL_Surface* a, const SDL_Surface* b, uint32_t mask) {
  for (int32_t y = 0; y < a->h; y++) {
    const uint32_t* rowA = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(a->pixels) + y * a->pitch);
    const uint32_t* rowB = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(b->pixels) + y * b->pitch);
    for (int32_t x = 0; x < a->w; x++)
      if ((rowA[x] & mask) != (rowB[x] & mask)) return false;
  }
  return true;
}

void report(const char* what, const char* peer, double ours, double theirs, double goal, bool* allMet) {
  double ratio = theirs / ours;
  bool met = goal <= 0 || ratio >= goal;
  if (!met) *allMet = false;
  printf("%-22s %9.1f us   %-26s %9.1f us   %6.2f times as fast", what, ours * 1e6, peer, theirs * 1e6, ratio);
  if (goal > 0)
    printf("   goal %.1f  %s\n", goal, met ? "met" : "MISSED");
  else
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int k = 1; k < argc; k++) {
    if (strcmp(argv[k], "--rounds") == 0 && k + 1 < argc) {
      rounds = atoi(argv[++k]);
    } else {
      fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
      return 2;
    }
  }
  if (rounds < 1) rounds = 1;

  // Software surfaces need no video mode.
  SDL_Surface* source = SDL_CreateRGBSurface(SDL_SWSURFACE, kWidth, kHeight, 16, 0xF800, 0x07E0, 0x001F, 0);
  SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, kWidth, kHeight, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_Surface* sdlScreen = SDL_CreateRGBSurface(SDL_SWSURFACE, kWidth, kHeight, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_Surface* reference = SDL_CreateRGBSurface(SDL_SWSURFACE, kWidth, kHeight, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  if (!source || !screen || !sdlScreen || !reference) {
    fprintf(stderr, "present_bench: SDL_CreateRGBSurface failed: %s\n", SDL_GetError());
    return 2;
  }
  uint32_t seed = 12345;
  for (int32_t y = 0; y < kHeight; y++) {
    uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(source->pixels) + y * source->pitch);
    for (int32_t x = 0; x < kWidth; x++) {
      seed = seed * 1103515245 + 12345;
      row[x] = uint16_t(seed >> 16);
    }
  }
  std::vector<uint8_t> copyFrom(size_t(screen->pitch) * kHeight, 0x5A), copyTo(copyFrom.size());

  ruqSurfaceDesc from = describe(source, RUQ_PIXEL_RGB565);
  ruqSurfaceDesc to = describe(screen, RUQ_PIXEL_XRGB8888);
  ruqSurfaceDesc referenceTo = describe(reference, RUQ_PIXEL_XRGB8888);
  PixelConverter converter;
  pixelConverterChoose(&converter, RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, 0, 1);

  // Checked once, untimed.
  pixelConvertGeneral(&from, &referenceTo, 0);
  pixelConverterRun(&converter, &from, &to, -1, 0, 0, 0);
  bool correct = samePixels(screen, reference, 0xFFFFFFFF);
  if (SDL_BlitSurface(source, nullptr, sdlScreen, nullptr) != 0) {
    fprintf(stderr, "present_bench: SDL_BlitSurface failed: %s\n", SDL_GetError());
    return 2;
  }
  bool sdlAgrees = samePixels(sdlScreen, reference, 0x00FFFFFF);
  memset(screen->pixels, 0, size_t(screen->pitch) * kHeight);
  pixelConverterRun(&converter, &from, &to, kRectX, kRectY, kRect, kRect);
  pixelConvertRect(&from, &referenceTo, 0, kRectX, kRectY, kRect, kRect);  // already whole: only the rect matters
  for (int32_t y = 0; y < kHeight && correct; y++) {
    const uint32_t* ours = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(screen->pixels) + y * screen->pitch);
    const uint32_t* theirs =
        reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(reference->pixels) + y * reference->pitch);
    for (int32_t x = 0; x < kWidth; x++) {
      bool inside = x >= kRectX && x < kRectX + kRect && y >= kRectY && y < kRectY + kRect;
      if (ours[x] != (inside ? theirs[x] : 0)) correct = false;
    }
  }

  // A landscape game on the portrait screen: a 480 x 320 surface turned a
  // quarter (SDL has no turning blit; memcpy is the only peer).
  std::vector<uint16_t> landscapePixels(size_t(kWidth) * kHeight);
  for (size_t k = 0; k < landscapePixels.size(); k++) landscapePixels[k] = uint16_t(k * 2654435761u >> 16);
  ruqSurfaceDesc landscape = {kHeight, kWidth, kHeight * 2, RUQ_PIXEL_RGB565, landscapePixels.data()};
  PixelConverter turner;
  pixelConverterChoose(&turner, RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, 1, 1);
  pixelConvertGeneral(&landscape, &referenceTo, 1);
  pixelConverterRun(&turner, &landscape, &to, -1, 0, 0, 0);
  if (!samePixels(screen, reference, 0xFFFFFFFF)) correct = false;

  SDL_Rect rect = {Sint16(kRectX), Sint16(kRectY), Uint16(kRect), Uint16(kRect)};
  double general = 1e30, frame = 1e30, sdlFrame = 1e30, copyFrame = 1e30, dirty = 1e30, sdlDirty = 1e30, turned = 1e30;
  for (int round = 0; round < rounds; round++) {
    timeBest(frame, 20, [&] { pixelConverterRun(&converter, &from, &to, -1, 0, 0, 0); });
    timeBest(sdlFrame, 2, [&] { SDL_BlitSurface(source, nullptr, sdlScreen, nullptr); });
    timeBest(copyFrame, 20, [&] { memcpy(copyTo.data(), copyFrom.data(), copyFrom.size()); });
    timeBest(dirty, 400, [&] { pixelConverterRun(&converter, &from, &to, kRectX, kRectY, kRect, kRect); });
    timeBest(sdlDirty, 40, [&] {
      SDL_Rect at = rect;
      SDL_BlitSurface(source, &rect, sdlScreen, &at);
    });
    timeBest(turned, 10, [&] { pixelConverterRun(&turner, &landscape, &to, -1, 0, 0, 0); });
    timeBest(general, 2, [&] { pixelConvertGeneral(&from, &to, 0); });
  }

#ifdef ZV_SANITIZED
  printf("built with the address checker: the host's loops are instrumented and SDL's and\n"
         "memcpy's are not, so these ratios say little (measure the ARM build under qemu-arm)\n");
#endif
  printf("%d x %d RGB565 into XRGB8888 through \"%s\"; best of %d rounds\n", kWidth, kHeight, converter.name, rounds);
  bool allMet = true;
  report("whole frame", "SDL_BlitSurface", frame, sdlFrame, kSdlGoal, &allMet);
  report("whole frame", "memcpy of the frame", frame, copyFrame, kMemcpyGoal, &allMet);
  report("whole frame", "the general routine", frame, general, 0, &allMet);
  report("64 x 64 rectangle", "SDL_BlitSurface", dirty, sdlDirty, 0, &allMet);
  printf("turned a quarter through \"%s\":\n", turner.name);
  report("whole frame", "memcpy of the frame", turned, copyFrame, 0, &allMet);
  printf("pixels %s the general routine's; SDL's colour bits %s the host's\n", correct ? "equal" : "DIFFER from",
         sdlAgrees ? "equal" : "differ from");
  printf("%s\n", allMet ? "every goal met" : "some goals missed");
  SDL_FreeSurface(source);
  SDL_FreeSurface(screen);
  SDL_FreeSurface(sdlScreen);
  SDL_FreeSurface(reference);
  // Timing goals are for a person to read; only wrong pixels fail the run.
  return correct ? 0 : 1;
}
