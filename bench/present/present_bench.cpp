// Presenting a 320 x 480 frame through the host's chosen conversion routine,
// for the two pairs a game meets (an RGB565 surface on a 32-bit screen, a
// 32-bit surface on an RGB565 screen), unturned and turned a quarter (a
// landscape game on the portrait screen), beside the strongest peers in one
// run:
//   - memcpy of the destination frame, the floor of any present;
//   - SDL 1.2's SDL_BlitSurface of the same pair of software surfaces, every
//     form SDL offers for it, the fastest one counting: into ARGB8888 (an
//     alpha mask) SDL takes its table blit, into XRGB8888 (none) its slow
//     general path. SDL has no turning blit: for a turned frame its unturned
//     blit of as many pixels stands in.
//
//   present_bench [--rounds N]
//
// Each figure is min / median / max over N rounds (the contenders take turns
// within each round), in processor time of this thread. The goals: at least
// 0.9 times the memcpy and 2 times SDL's fastest blit, on medians. Every
// contender's pixels are checked against the general routine (SDL's colour
// bits; the spare byte is SDL's to leave 0); only wrong host pixels fail the
// run, a missed goal is printed.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <string>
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
constexpr double kMemcpyGoal = 0.9;
constexpr double kSdlGoal = 2.0;

double now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

// A contender: what it is, the call it makes, and its times (one a round).
struct Contender {
  std::string name;
  int32_t repeats;
  std::function<void()> run;
  std::vector<double> times;
  void measure() {
    double start = now();
    for (int32_t k = 0; k < repeats; k++) run();
    times.push_back((now() - start) / repeats);
  }
};

SDL_Surface* surface(int32_t width, int32_t height, int32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  SDL_Surface* made = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, bits, r, g, b, a);
  if (!made) {
    fprintf(stderr, "present_bench: SDL_CreateRGBSurface failed: %s\n", SDL_GetError());
    exit(2);
  }
  // A plain copy, as a present is: no blending even where there is an alpha mask.
  SDL_SetAlpha(made, 0, 255);
  return made;
}

SDL_Surface* rgb565(int32_t width, int32_t height) { return surface(width, height, 16, 0xF800, 0x07E0, 0x001F, 0); }
SDL_Surface* xrgb(int32_t width, int32_t height) { return surface(width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0); }
SDL_Surface* argb(int32_t width, int32_t height) {
  return surface(width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}

void randomise(SDL_Surface* target, uint32_t seed) {
  for (int32_t y = 0; y < target->h; y++) {
    uint8_t* row = static_cast<uint8_t*>(target->pixels) + y * target->pitch;
    for (int32_t x = 0; x < target->w * target->format->BytesPerPixel; x++) {
      seed = seed * 1103515245 + 12345;
      row[x] = uint8_t(seed >> 16);
    }
  }
}

ruqSurfaceDesc describe(SDL_Surface* target, ruqPixelType type) {
  return {target->w, target->h, target->pitch, type, target->pixels};
}

// Equal pixels under `mask` (16-bit pixels compared whole).
bool samePixels(const SDL_Surface* a, const SDL_Surface* b, uint32_t mask) {
  if (a->w != b->w || a->h != b->h || a->format->BytesPerPixel != b->format->BytesPerPixel) return false;
  for (int32_t y = 0; y < a->h; y++) {
    const uint8_t* rowA = static_cast<const uint8_t*>(a->pixels) + y * a->pitch;
    const uint8_t* rowB = static_cast<const uint8_t*>(b->pixels) + y * b->pitch;
    for (int32_t x = 0; x < a->w; x++) {
      uint32_t pa = 0, pb = 0;
      memcpy(&pa, rowA + x * a->format->BytesPerPixel, a->format->BytesPerPixel);
      memcpy(&pb, rowB + x * b->format->BytesPerPixel, b->format->BytesPerPixel);
      if (a->format->BytesPerPixel == 4 && (pa & mask) != (pb & mask)) return false;
      if (a->format->BytesPerPixel == 2 && pa != pb) return false;
    }
  }
  return true;
}

struct Case {
  const char* title;
  ruqPixelType from, to;
  int32_t rotation;
};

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

  const Case cases[] = {
      {"RGB565 to XRGB8888", RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, 0},
      {"RGB565 to XRGB8888, turned a quarter", RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, 1},
      {"XRGB8888 to RGB565", RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGB565, 0},
      {"XRGB8888 to RGB565, turned a quarter", RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGB565, 1},
  };
#ifdef ZV_SANITIZED
  printf("built with the address checker: the host's loops are instrumented and SDL's and\n"
         "memcpy's are not, so these ratios say little (measure the ARM build under qemu-arm)\n");
#endif
  printf("320 x 480 frames, min / median / max of %d rounds, processor time of one thread\n", rounds);
  bool correct = true, allMet = true;
  for (const Case& job : cases) {
    const bool toWide = job.to == RUQ_PIXEL_XRGB8888;
    const bool turned = job.rotation & 1;
    // The host's source has the turned size; SDL's, never turned, the screen's.
    const int32_t sourceWidth = turned ? kHeight : kWidth, sourceHeight = turned ? kWidth : kHeight;
    SDL_Surface* hostSource = toWide ? rgb565(sourceWidth, sourceHeight) : xrgb(sourceWidth, sourceHeight);
    SDL_Surface* sdlSource = toWide ? rgb565(kWidth, kHeight) : xrgb(kWidth, kHeight);
    randomise(hostSource, 12345);
    randomise(sdlSource, 12345);
    if (!toWide) {
      // The spare byte of a 32-bit source means nothing; SDL may read it as alpha.
      for (SDL_Surface* s : {hostSource, sdlSource})
        for (int32_t y = 0; y < s->h; y++)
          for (int32_t x = 0; x < s->w; x++) static_cast<uint8_t*>(s->pixels)[y * s->pitch + 4 * x + 3] = 0xFF;
    }
    SDL_Surface* screen = toWide ? xrgb(kWidth, kHeight) : rgb565(kWidth, kHeight);
    SDL_Surface* reference = toWide ? xrgb(kWidth, kHeight) : rgb565(kWidth, kHeight);
    SDL_Surface* sdlReference = toWide ? xrgb(kWidth, kHeight) : rgb565(kWidth, kHeight);
    ruqSurfaceDesc from = describe(hostSource, job.from), to = describe(screen, job.to);
    ruqSurfaceDesc referenceTo = describe(reference, job.to);
    ruqSurfaceDesc sdlFrom = describe(sdlSource, job.from), sdlReferenceTo = describe(sdlReference, job.to);
    PixelConverter converter;
    pixelConverterChoose(&converter, job.from, job.to, job.rotation, 1);
    pixelConvertGeneral(&from, &referenceTo, job.rotation);
    pixelConvertGeneral(&sdlFrom, &sdlReferenceTo, 0);
    pixelConverterRun(&converter, &from, &to, -1, 0, 0, 0);
    bool hostRight = samePixels(screen, reference, 0xFFFFFFFF);
    if (!hostRight) correct = false;

    // SDL's destinations for this pair: each form it offers.
    struct SdlForm {
      const char* name;
      SDL_Surface* screen;
    };
    std::vector<SdlForm> forms;
    if (toWide) {
      forms.push_back({"SDL_BlitSurface into ARGB8888", argb(kWidth, kHeight)});
      forms.push_back({"SDL_BlitSurface into XRGB8888", xrgb(kWidth, kHeight)});
    } else {
      forms.push_back({"SDL_BlitSurface into RGB565", rgb565(kWidth, kHeight)});
    }
    std::vector<uint8_t> copyFrom(size_t(screen->pitch) * kHeight, 0x5A), copyTo(copyFrom.size());
    std::vector<Contender> contenders;
    contenders.push_back({"host: \"" + std::string(converter.name ? converter.name : "general") + "\"", 20,
                          [&] { pixelConverterRun(&converter, &from, &to, -1, 0, 0, 0); }, {}});
    contenders.push_back({"memcpy of the destination frame", 20,
                          [&] { memcpy(copyTo.data(), copyFrom.data(), copyFrom.size()); }, {}});
    std::vector<bool> sdlRight;
    for (const SdlForm& form : forms) {
      if (SDL_BlitSurface(sdlSource, nullptr, form.screen, nullptr) != 0) {
        fprintf(stderr, "present_bench: SDL_BlitSurface failed: %s\n", SDL_GetError());
        return 2;
      }
      sdlRight.push_back(samePixels(form.screen, sdlReference, 0x00FFFFFF));
      SDL_Surface* target = form.screen;
      contenders.push_back({form.name, 4, [&, target] { SDL_BlitSurface(sdlSource, nullptr, target, nullptr); }, {}});
    }
    for (int round = 0; round < rounds; round++)
      for (Contender& contender : contenders) contender.measure();

    printf("%s%s:\n", job.title, turned ? " (SDL: its unturned blit)" : "");
    const Spread ours = spread(contenders[0].times);
    double fastestSdl = 1e30;
    for (size_t k = 0; k < contenders.size(); k++) {
      const Spread each = spread(contenders[k].times);
      printf("  %-44s %8.1f / %8.1f / %8.1f us", contenders[k].name.c_str(), each.min * 1e6, each.median * 1e6,
             each.max * 1e6);
      if (k == 0) printf("   pixels %s\n", hostRight ? "right" : "WRONG");
      if (k == 1) printf("   host %.2f times as fast\n", each.median / ours.median);
      if (k >= 2) {
        printf("   host %.2f times as fast, SDL's pixels %s\n", each.median / ours.median,
               sdlRight[k - 2] ? "right" : "differ");
        fastestSdl = std::min(fastestSdl, each.median);
      }
    }
    const double memcpyRatio = spread(contenders[1].times).median / ours.median;
    const double sdlRatio = fastestSdl / ours.median;
    const bool memcpyMet = memcpyRatio >= kMemcpyGoal, sdlMet = sdlRatio >= kSdlGoal;
    if (!memcpyMet || !sdlMet) allMet = false;
    printf("  goals: %.2f times memcpy (at least %.1f: %s), %.2f times SDL's fastest blit (at least %.1f: %s)\n",
           memcpyRatio, kMemcpyGoal, memcpyMet ? "met" : "MISSED", sdlRatio, kSdlGoal, sdlMet ? "met" : "MISSED");
    for (const SdlForm& form : forms) SDL_FreeSurface(form.screen);
    for (SDL_Surface* s : {hostSource, sdlSource, screen, reference, sdlReference}) SDL_FreeSurface(s);
  }
  printf("host pixels %s the general routine's\n", correct ? "equal" : "DIFFER from");
  printf("%s\n", allMet ? "every goal met" : "some goals missed");
  // Timing goals are for a person to read; only wrong pixels fail the run.
  return correct ? 0 : 1;
}
