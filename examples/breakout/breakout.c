// Breakout: a paddle, a ball and five rows of bricks, drawn into an RGB565
// surface with the score in the host's built-in font. The paddle follows the
// left and right keys (or A and D), a finger on the screen, or the tilt of
// the device; Space, Up, Enter or a touch serves the ball, which also leaves
// by itself after a while. Bricks give points by row, a ball lost below the
// paddle costs a life, and the best score is kept in "highscore.txt". After
// the game-over screen a serve starts a new game; Back or Esc (which a
// desktop sends as the left soft key), or the platform's quit, ends the
// module.
//
// The game moves one step per presented frame and reads no clock, so the
// same input at the same frames always plays the same game.
//
// Settings, section [breakout] (see game.yve): Lives, BallSpeed (pixels a
// frame), PaddleWidth, ServeFrames (frames before the ball serves itself, 0
// never), Music (0 turns the track off), MusicVolume and EffectsVolume
// (0-256), Tilt (0 ignores the accelerometer), FrameMs (the wait in each
// frame's yield: only the pace, never the game, depends on it).
#include <stdio.h>
#include <string.h>

#include <ruq/ruq.h>
#include <ruq/save.h>

enum { ROWS = 5, COLUMNS = 8, BRICK_HEIGHT = 12, BRICKS_TOP = 44, BAR = 28, BALL = 6 };
enum { PADDLE_HEIGHT = 8, PADDLE_STEP = 6, TOUCH_STEP = 12 };
enum { FIXED = 16 };  // ball positions and speeds in 1/16 pixel

static uint16_t* pixels;
static int32_t width, height, pitchPixels;

typedef struct {
  int32_t lives, ballSpeed, paddleWidth, serveFrames, music, musicVolume, effectsVolume, tilt, frameMs;
} Settings;

typedef struct {
  uint8_t bricks[ROWS][COLUMNS];
  int32_t bricksLeft;
  int32_t paddleX;          // left edge
  int32_t ballX, ballY;     // top-left corner, fixed point
  int32_t ballDX, ballDY;
  int32_t served, waited;   // the ball is in play; frames it has waited
  int32_t score, lives, level, highScore;
  int32_t over;             // the game-over screen shows
  int32_t frame;
} Game;

static Settings settings;
static Game game;
static int accelerometer;

// ---- Sound: four effects made at start, a music track written once. ----

enum { EFFECT_PADDLE, EFFECT_BRICK, EFFECT_WALL, EFFECT_LOST, EFFECTS };
enum { EFFECT_SAMPLES = 16384 };
static int16_t effects[EFFECTS][EFFECT_SAMPLES];
static int32_t effectLength[EFFECTS];

// A square wave from `fromHz` to `toHz` over `ms`, fading out.
static void makeEffect(int which, int32_t rate, int32_t fromHz, int32_t toHz, int32_t ms, int32_t level) {
  int32_t count = rate * ms / 1000;
  if (count > EFFECT_SAMPLES) count = EFFECT_SAMPLES;
  uint32_t phase = 0;
  for (int32_t i = 0; i < count; i++) {
    int32_t hz = fromHz + (toHz - fromHz) * i / count;
    phase += (uint32_t)(hz * 65536 / rate);
    int32_t amplitude = level * (count - i) / count;
    effects[which][i] = (int16_t)((phase >> 15) & 1 ? amplitude : -amplitude);
  }
  effectLength[which] = count;
}

static void makeEffects(void) {
  int32_t rate = ruqSoundGetInt(RUQ_SOUND_PROP_DEFAULT_FREQUENCY);
  if (rate <= 0) rate = 22050;
  makeEffect(EFFECT_PADDLE, rate, 440, 440, 60, 14000);
  makeEffect(EFFECT_BRICK, rate, 880, 990, 50, 14000);
  makeEffect(EFFECT_WALL, rate, 1320, 1320, 20, 8000);
  makeEffect(EFFECT_LOST, rate, 330, 90, 300, 16000);
}

static void play(int which) {
  int32_t channel = ruqSoundGetFreeChannel();
  if (channel < 0) return;
  ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_VOLUME, settings.effectsVolume);
  ruqSoundChannelPlay(channel, effects[which], effectLength[which], 1, 0);
}

static void put16(uint8_t* at, uint32_t value) {
  at[0] = (uint8_t)value;
  at[1] = (uint8_t)(value >> 8);
}

static void put32(uint8_t* at, uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}

// A short tune of soft triangle notes, 11025 Hz mono, written as a WAV file
// the first time the game runs in a data folder.
static const char kMusicFile[] = "breakout-music.wav";
enum { MUSIC_RATE = 11025, NOTE_SAMPLES = MUSIC_RATE / 5, NOTES = 16 };
static int writeMusic(void) {
  static const uint16_t tune[NOTES] = {262, 330, 392, 330, 294, 349, 440, 349,
                                       262, 330, 392, 523, 494, 392, 330, 294};
  static uint8_t wav[44 + NOTES * NOTE_SAMPLES * 2];
  uint32_t data = NOTES * NOTE_SAMPLES * 2;
  memcpy(wav, "RIFF", 4);
  put32(wav + 4, 36 + data);
  memcpy(wav + 8, "WAVEfmt ", 8);
  put32(wav + 16, 16);
  put16(wav + 20, 1);  // PCM
  put16(wav + 22, 1);  // mono
  put32(wav + 24, MUSIC_RATE);
  put32(wav + 28, MUSIC_RATE * 2);
  put16(wav + 32, 2);
  put16(wav + 34, 16);
  memcpy(wav + 36, "data", 4);
  put32(wav + 40, data);
  for (int note = 0; note < NOTES; note++) {
    uint32_t step = (uint32_t)tune[note] * 65536u / MUSIC_RATE, phase = 0;
    for (int i = 0; i < NOTE_SAMPLES; i++, phase += step) {
      int32_t ramp = (int32_t)(phase & 0xFFFF) - 32768;  // saw, folded below
      int32_t triangle = (ramp < 0 ? -ramp : ramp) - 16384;
      int32_t fade = NOTE_SAMPLES - i < 400 ? (NOTE_SAMPLES - i) : 400;
      put16(wav + 44 + (note * NOTE_SAMPLES + i) * 2, (uint16_t)(int16_t)(triangle * fade / 400 / 4));
    }
  }
  ruqFile* file = ruqFileOpen(kMusicFile, "wb");
  if (!file) return 1;
  uint32_t written = ruqFileWrite(wav, 1, sizeof wav, file);
  ruqFileClose(file);
  return written == sizeof wav ? 0 : 1;
}

static void startMusic(void) {
  if (!settings.music) return;
  if (!ruqFileCheckExists(kMusicFile) && writeMusic() != 0) {
    ruqDebugTraceLine("breakout: the music file could not be written, playing without music");
    return;
  }
  ruqAudioSetInt(RUQ_AUDIO_PROP_VOLUME, settings.musicVolume);
  if (ruqAudioPlay(kMusicFile, 0) != 0) ruqDebugTraceLine("breakout: the music does not play");
}

// ---- The high score file. ----

static const char kHighScoreFile[] = "highscore.txt";

static int32_t readHighScore(void) {
  ruqFile* file = ruqFileOpen(kHighScoreFile, "rb");
  if (!file) return 0;
  char text[16] = {0};
  ruqFileRead(text, 1, sizeof text - 1, file);
  ruqFileClose(file);
  int32_t value = 0;
  for (const char* at = text; *at >= '0' && *at <= '9' && value < 100000000; at++) value = value * 10 + (*at - '0');
  return value;
}

// The new score replaces the old file in one step once it is on the disk:
// a game stopped while saving keeps the last high score.
static void writeHighScore(int32_t value) {
  char text[16];
  int length = snprintf(text, sizeof text, "%d\n", (int)value);
  if (ruqSaveFile(kHighScoreFile, text, (size_t)length) != 0)
    ruqDebugTraceLine("breakout: the high score could not be saved");
}

// ---- Drawing. ----

static uint16_t colour(int32_t red, int32_t green, int32_t blue) {
  return (uint16_t)ruqSurfaceRGBToPixel(red, green, blue);
}

static void fill(int32_t x0, int32_t y0, int32_t w, int32_t h, uint16_t pixel) {
  int32_t x1 = x0 + w, y1 = y0 + h;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > width) x1 = width;
  if (y1 > height) y1 = height;
  for (int32_t y = y0; y < y1; y++)
    for (int32_t x = x0; x < x1; x++) pixels[y * pitchPixels + x] = pixel;
}

static const uint8_t kRowColours[ROWS][3] = {
    {230, 40, 40}, {240, 140, 30}, {230, 220, 40}, {60, 200, 60}, {60, 120, 240}};

static int32_t brickWidth(void) { return width / COLUMNS; }

static void drawText(int32_t x, int32_t y, const char* text) { ruqDebugDrawText(x, y, text, 0); }

static void drawFrame(void) {
  fill(0, 0, width, height, colour(0, 0, 0));
  fill(0, BAR - 2, width, 2, colour(90, 90, 90));
  char text[32];
  snprintf(text, sizeof text, "SCORE %d", (int)game.score);
  drawText(4, 6, text);
  snprintf(text, sizeof text, "HI %d", (int)game.highScore);
  int32_t charWidth = ruqDebugGetInt(RUQ_DEBUG_PROP_CHAR_WIDTH);
  if (charWidth <= 0) charWidth = 8;
  drawText(width / 2 - 2 * charWidth, 6, text);
  for (int32_t life = 0; life < game.lives; life++) fill(width - 12 - life * 12, 8, 8, 8, colour(255, 255, 255));

  int32_t bw = brickWidth();
  for (int row = 0; row < ROWS; row++)
    for (int column = 0; column < COLUMNS; column++)
      if (game.bricks[row][column]) {
        const uint8_t* c = kRowColours[row];
        fill(column * bw + 1, BRICKS_TOP + row * BRICK_HEIGHT + 1, bw - 2, BRICK_HEIGHT - 2, colour(c[0], c[1], c[2]));
      }
  fill(game.paddleX, height - 30, settings.paddleWidth, PADDLE_HEIGHT, colour(200, 200, 255));
  if (!game.over) fill(game.ballX / FIXED, game.ballY / FIXED, BALL, BALL, colour(255, 255, 255));
  if (game.over) {
    fill(0, height / 2 - 40, width, 80, colour(120, 0, 0));
    ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, 2);
    drawText(width / 2 - 9 * charWidth, height / 2 - 28, "GAME OVER");
    ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, 1);
    snprintf(text, sizeof text, "SCORE %d  HI %d", (int)game.score, (int)game.highScore);
    drawText(width / 2 - (int32_t)strlen(text) * charWidth / 2, height / 2 + 8, text);
    drawText(width / 2 - 11 * charWidth, height / 2 + 22, "SPACE OR TOUCH: AGAIN");
  }
}

// ---- The game. ----

static void trace(const char* what) {
  char line[96];
  snprintf(line, sizeof line, "breakout: frame %d: %s, score %d, lives %d", (int)game.frame, what, (int)game.score,
           (int)game.lives);
  ruqDebugTraceLine(line);
}

static void fillBricks(void) {
  memset(game.bricks, 1, sizeof game.bricks);
  game.bricksLeft = ROWS * COLUMNS;
}

static void ballOnPaddle(void) {
  game.ballX = (game.paddleX + settings.paddleWidth / 2 - BALL / 2) * FIXED;
  game.ballY = (height - 30 - BALL) * FIXED;
}

static void placeBallOnPaddle(void) {
  game.served = 0;
  game.waited = 0;
  ballOnPaddle();
}

static void newGame(void) {
  int32_t frame = game.frame, high = game.highScore;
  memset(&game, 0, sizeof game);
  game.frame = frame;
  game.highScore = high;
  game.lives = settings.lives;
  game.level = 1;
  game.paddleX = (width - settings.paddleWidth) / 2;
  fillBricks();
  placeBallOnPaddle();
}

static void serve(void) {
  int32_t speed = settings.ballSpeed + game.level - 1;
  game.served = 1;
  game.ballDX = speed * 10;
  game.ballDY = -speed * 13;
  trace("served");
}

static int overlaps(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  return x + BALL > x0 && x < x0 + w && y + BALL > y0 && y < y0 + h;
}

// The brick the ball overlaps is broken; 1 when there was one.
static int breakBrick(void) {
  int32_t x = game.ballX / FIXED, y = game.ballY / FIXED, bw = brickWidth();
  for (int row = 0; row < ROWS; row++)
    for (int column = 0; column < COLUMNS; column++) {
      if (!game.bricks[row][column]) continue;
      if (!overlaps(x, y, column * bw, BRICKS_TOP + row * BRICK_HEIGHT, bw, BRICK_HEIGHT)) continue;
      game.bricks[row][column] = 0;
      game.bricksLeft--;
      game.score += (ROWS - row) * 10;
      play(EFFECT_BRICK);
      trace("brick broken");
      return 1;
    }
  return 0;
}

static void moveBall(void) {
  // Each axis on its own, so a brick or wall turns only the axis that hit it.
  game.ballX += game.ballDX;
  int32_t right = (width - BALL) * FIXED;
  if (game.ballX < 0 || game.ballX > right) {
    game.ballX = game.ballX < 0 ? -game.ballX : 2 * right - game.ballX;
    game.ballDX = -game.ballDX;
    play(EFFECT_WALL);
  }
  if (breakBrick()) {
    game.ballX -= game.ballDX;
    game.ballDX = -game.ballDX;
  }
  game.ballY += game.ballDY;
  int32_t top = BAR * FIXED;
  if (game.ballY < top) {
    game.ballY = 2 * top - game.ballY;
    game.ballDY = -game.ballDY;
    play(EFFECT_WALL);
  }
  if (breakBrick()) {
    game.ballY -= game.ballDY;
    game.ballDY = -game.ballDY;
  }

  int32_t x = game.ballX / FIXED, y = game.ballY / FIXED, paddleTop = height - 30;
  if (game.ballDY > 0 && overlaps(x, y, game.paddleX, paddleTop, settings.paddleWidth, PADDLE_HEIGHT)) {
    // Where the ball meets the paddle sets its angle: the edges send it wide.
    int32_t speed = settings.ballSpeed + game.level - 1;
    int32_t offset = x + BALL / 2 - (game.paddleX + settings.paddleWidth / 2);
    game.ballDX = offset * speed * 2 * FIXED / settings.paddleWidth;
    if (game.ballDX == 0) game.ballDX = speed * 2;
    game.ballDY = -speed * 13;
    game.ballY = (paddleTop - BALL) * FIXED;
    play(EFFECT_PADDLE);
  }
  if (game.bricksLeft == 0) {
    game.level++;
    fillBricks();
    placeBallOnPaddle();
    trace("level cleared");
  }
  if (game.ballY / FIXED >= height) {
    game.lives--;
    play(EFFECT_LOST);
    trace("life lost");
    if (game.lives > 0) {
      placeBallOnPaddle();
    } else {
      game.over = 1;
      if (game.score > game.highScore) {
        game.highScore = game.score;
        writeHighScore(game.score);
      }
      trace("game over");
    }
  }
}

static void movePaddle(void) {
  int32_t step = 0;
  if (ruqKeyboardGetState(RUQ_KEY_LEFT) & RUQ_KEY_STATE_DOWN) step -= PADDLE_STEP;
  if (ruqKeyboardGetState(RUQ_KEY_A) & RUQ_KEY_STATE_DOWN) step -= PADDLE_STEP;
  if (ruqKeyboardGetState(RUQ_KEY_RIGHT) & RUQ_KEY_STATE_DOWN) step += PADDLE_STEP;
  if (ruqKeyboardGetState(RUQ_KEY_A + 3) & RUQ_KEY_STATE_DOWN) step += PADDLE_STEP;
  if (ruqPointerGetTouchState(0) & RUQ_POINTER_STATE_DOWN) {
    int32_t target = ruqPointerGetTouchX(0) - settings.paddleWidth / 2;
    int32_t gap = target - game.paddleX;
    step = gap > TOUCH_STEP ? TOUCH_STEP : gap < -TOUCH_STEP ? -TOUCH_STEP : gap;
  } else if (accelerometer && settings.tilt) {
    int32_t tilt = ruqAccelerometerGetX();
    if (tilt > 100 || tilt < -100) step += tilt * PADDLE_STEP * 2 / 1000;
  }
  game.paddleX += step;
  if (game.paddleX < 0) game.paddleX = 0;
  if (game.paddleX > width - settings.paddleWidth) game.paddleX = width - settings.paddleWidth;
}

static int serveAsked(void) {
  return (ruqKeyboardGetState(RUQ_KEY_SPACE) | ruqKeyboardGetState(RUQ_KEY_UP) | ruqKeyboardGetState(RUQ_KEY_ENTER) |
          ruqKeyboardGetState(RUQ_KEY_OK) | ruqPointerGetTouchState(0)) &
         RUQ_KEY_STATE_WENT_DOWN;
}

static void step(void) {
  if (game.over) {
    if (serveAsked()) {
      newGame();
      trace("new game");
    }
    return;
  }
  movePaddle();
  if (!game.served) {
    game.waited++;
    if (serveAsked() || (settings.serveFrames > 0 && game.waited >= settings.serveFrames)) {
      serve();
    } else {
      ballOnPaddle();
    }
  }
  if (game.served) moveBall();
}

// The platform's pause holds the sound with the game; the frames stop by
// themselves, since the yield does not return while paused.
static int32_t onPause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ruqSoundPauseAllChannels();
  ruqAudioPause();
  trace("paused");
  return 0;
}

static int32_t onResume(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ruqSoundResumeAllChannels();
  ruqAudioResume();
  trace("resumed");
  return 0;
}

static int32_t setting(const char* key, int32_t fallback, int32_t low, int32_t high) {
  int32_t value = fallback;
  if (ruqConfigGetInt("breakout", key, &value) != 0) return fallback;
  if (value < low || value > high) {
    char line[128];
    snprintf(line, sizeof line, "breakout: [breakout] %s = %d is outside %d to %d, using %d", key, (int)value,
             (int)low, (int)high, (int)fallback);
    ruqDebugTraceLine(line);
    return fallback;
  }
  return value;
}

int main(void) {
  if (ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, 0, RUQ_SURFACE_BLIT_NATIVE) != 0) {
    ruqDebugTraceLine("breakout: the surface refused RGB565");
    return 1;
  }
  width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH);
  height = ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT);
  pitchPixels = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH) / 2;
  if (width < 160 || height < 200) {
    ruqDebugTraceLine("breakout: the surface is smaller than 160x200");
    return 1;
  }
  settings.lives = setting("Lives", 3, 1, 9);
  settings.ballSpeed = setting("BallSpeed", 4, 1, 12);
  settings.paddleWidth = setting("PaddleWidth", 48, 16, width / 2);
  settings.serveFrames = setting("ServeFrames", 60, 0, 100000);
  settings.music = setting("Music", 1, 0, 1);
  settings.musicVolume = setting("MusicVolume", 96, 0, 256);
  settings.effectsVolume = setting("EffectsVolume", 200, 0, 256);
  settings.tilt = setting("Tilt", 1, 0, 1);
  settings.frameMs = setting("FrameMs", 16, 0, 1000);

  makeEffects();
  startMusic();
  accelerometer = ruqAccelerometerStart() == 0;
  game.highScore = readHighScore();
  ruqDeviceRegister(RUQ_DEVICE_CB_PAUSE, onPause, 0);
  ruqDeviceRegister(RUQ_DEVICE_CB_RESUME, onResume, 0);
  newGame();

  while (!ruqDeviceQuitRequested()) {
    ruqKeyboardUpdate();
    ruqPointerUpdate();
    // A desktop's Esc key arrives as the left soft key, as on the devices.
    int32_t leave = ruqKeyboardGetState(RUQ_KEY_BACK) | ruqKeyboardGetState(RUQ_KEY_ESC) |
                    ruqKeyboardGetState(RUQ_KEY_LSK);
    if (leave & RUQ_KEY_STATE_WENT_DOWN) break;
    step();
    pixels = (uint16_t*)ruqSurfaceGetPixels();
    if (!pixels) return 1;
    drawFrame();
    ruqSurfacePresent();
    game.frame++;
    ruqDeviceYield(settings.frameMs);
  }
  trace("quit");
  ruqSoundStopAllChannels();
  ruqAudioStop();
  if (accelerometer) ruqAccelerometerStop();
  return 0;
}
