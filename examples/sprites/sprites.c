// Sprites: the SDK's loaders and blits in a game's frame. A floor of BMP
// tiles, a ship drawn over its magenta key colour, four balls with soft
// edges from a PNG sprite sheet blended by their alpha, each also cut by the
// surface's edges, and a WAV blip on the mixer. Everything moves a fixed
// step a frame, so the frames are the same in every run.
//
// Settings, section [sprites] (game.yve): Frames (how many frames before the
// module ends), BlipFrame (the frame whose sound is the blip), FrameMs (the
// wait in each frame's yield).
#include <stdio.h>

#include <ruq/assets.h>
#include <ruq/ruq.h>

enum { BALL = 24, TILE = 32, KEY = 0xFF00FF };

static int32_t setting(const char* key, int32_t fallback) {
  int32_t value;
  return ruqConfigGetInt("sprites", key, &value) == 0 ? value : fallback;
}

static void drawFrame(const ruqSurfaceDesc* screen, int32_t frame, const ruqImage* tile, const ruqImage* ship,
                      const ruqImage* balls) {
  for (int32_t y = 0; y < screen->height; y += TILE)
    for (int32_t x = 0; x < screen->width; x += TILE) ruqImageBlit(screen, x, y, tile, 0, RUQ_BLIT_COPY, 0);
  // The ship crosses the screen; two more are cut by the edges.
  ruqImageBlit(screen, 40 + 8 * frame, 300, ship, 0, RUQ_BLIT_KEY, KEY);
  ruqImageBlit(screen, -15, -7, ship, 0, RUQ_BLIT_KEY, KEY);
  ruqImageBlit(screen, screen->width - 25, screen->height - 9, ship, 0, RUQ_BLIT_KEY, KEY);
  for (int32_t i = 0; i < 4; i++) {
    ruqRect part = {BALL * i, 0, BALL, BALL};
    ruqImageBlit(screen, 20 + 60 * i + 3 * frame, 100 + 10 * i, balls, &part, RUQ_BLIT_ALPHA, 0);
    // Over the ship's path too, so that alpha meets both backgrounds.
    ruqImageBlit(screen, 30 + 70 * i, 296 + 4 * i, balls, &part, RUQ_BLIT_ALPHA, 0);
  }
  ruqRect cut = {BALL, 0, BALL, BALL};
  ruqImageBlit(screen, -10, screen->height - 12, balls, &cut, RUQ_BLIT_ALPHA, 0);
  ruqImageBlit(screen, screen->width - 7, 200, balls, &cut, RUQ_BLIT_ALPHA, 0);
}

int main(void) {
  const int32_t frames = setting("Frames", 8), blipFrame = setting("BlipFrame", 3), frameMs = setting("FrameMs", 16);
  if (ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, 0, RUQ_SURFACE_BLIT_NATIVE) != 0) {
    printf("sprites: the surface does not take XRGB8888 (error %ld)\n", (long)ruqSurfaceGetError());
    return 1;
  }
  ruqSurfaceDesc screen;
  ruqImage tile, ship, balls;
  ruqWave blip;
  if (ruqAssetSurface(&screen) || ruqImageLoad("tile.bmp", screen.pixelType, &tile) ||
      ruqImageLoad("ship.bmp", screen.pixelType, &ship) || ruqImageLoad("sprites.png", screen.pixelType, &balls) ||
      ruqWaveLoad("blip.wav", &blip)) {
    printf("sprites: %s\n", ruqAssetError());
    return 1;
  }
  printf("sprites: %ldx%ld, sheet %ldx%ld with alpha %d, blip %ld samples at %ld Hz\n", (long)screen.width,
         (long)screen.height, (long)balls.width, (long)balls.height, balls.alpha != 0, (long)blip.count,
         (long)blip.frequency);
  ruqFrameReset(frameMs > 0 ? frameMs : 16);
  for (int32_t frame = 0; frame < frames && !ruqDeviceQuitRequested(); frame++) {
    drawFrame(&screen, frame, &tile, &ship, &balls);
    if (frame == blipFrame && ruqWavePlay(0, &blip, 1) != 0) printf("sprites: %s\n", ruqAssetError());
    ruqSurfacePresent();
    ruqFrameMark();
    ruqFrameYield(frameMs);
  }
  ruqFrameStats stats;
  if (ruqFrameGetStats(&stats) == 0)
    printf("sprites: %ld frames, min %ld ms, median %ld ms, 99th percentile %ld ms, max %ld ms, %ld.%03ld fps, "
           "%ld over %ld ms, %ld.%ld %% yielding\n", (long)stats.frames, (long)stats.minimumMs, (long)stats.medianMs,
           (long)stats.percentile99Ms, (long)stats.maximumMs, (long)(stats.framesPer1000s / 1000),
           (long)(stats.framesPer1000s % 1000), (long)stats.overBudget, (long)stats.budgetMs,
           (long)(stats.yieldPermille / 10), (long)(stats.yieldPermille % 10));
  ruqImageFree(&tile);
  ruqImageFree(&ship);
  ruqImageFree(&balls);
  ruqSoundStopAllChannels();
  ruqWaveFree(&blip);
  return 0;
}
