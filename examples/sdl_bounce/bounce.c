/* A ball bouncing in a box, written as any SDL 1.2 program is: a keyed
 * sprite converted with SDL_DisplayFormat, dirty rectangles, arrow keys to
 * push the ball, a touch (mouse button) to put it down, a timer counting
 * seconds and a beep from an audio callback at each bounce. It ends at
 * SDL_QUIT or Escape. Build: add_ruq_module(sdl_bounce SOURCES bounce.c SDL). */
#include <stdio.h>

#include <SDL/SDL.h>

enum { SIZE = 24 };
static volatile int beep;   /* samples of beep left */
static volatile Uint32 seconds;

/* Fills the buffer with a square wave while beep lasts, then with silence. The sign flips each
   time beep / 40 changes, so a period is 80 samples, about 276 Hz at a rate of 22050, and a beep
   of 2000 samples lasts about 91 ms. */
static void audio(void* user, Uint8* stream, int length) {
  (void)user;
  Sint16* out = (Sint16*)stream;
  for (int i = 0; i < length / 2; i++) {
    out[i] = beep > 0 ? (Sint16)((beep / 40) % 2 ? 4000 : -4000) : 0;
    if (beep > 0) beep--;
  }
}

static Uint32 tick(Uint32 interval, void* param) {
  (void)param;
  seconds++;
  /* SDL takes the return value as the next interval; 0 would stop the timer. */
  return interval;
}

static SDL_Surface* makeBall(void) {
  SDL_Surface* ball = SDL_CreateRGBSurface(SDL_SWSURFACE, SIZE, SIZE, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  Uint32 key = SDL_MapRGB(ball->format, 255, 0, 255);
  SDL_FillRect(ball, NULL, key);
  for (int y = 0; y < SIZE; y++)
    for (int x = 0; x < SIZE; x++) {
      int dx = 2 * x - SIZE + 1, dy = 2 * y - SIZE + 1;
      /* Doubled coordinates put the centre between pixels 11 and 12 without fractions, so SIZE
         here stands for a radius of 12 pixels. The corner (0, 0) gives 529 + 529, more than 576,
         and keeps the key colour. */
      if (dx * dx + dy * dy <= SIZE * SIZE) {
        SDL_Rect dot = {(Sint16)x, (Sint16)y, 1, 1};
        SDL_FillRect(ball, &dot, SDL_MapRGB(ball->format, (Uint8)(255 - y * 6), (Uint8)(200 - x * 4), 60));
      }
    }
  /* The key is set before the conversion so that the display-format copy carries it; the caller
     frees that copy. */
  SDL_SetColorKey(ball, SDL_SRCCOLORKEY, key);
  SDL_Surface* shown = SDL_DisplayFormat(ball);
  SDL_FreeSurface(ball);
  return shown;
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) {
    printf("bounce: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Surface* screen = SDL_SetVideoMode(0, 0, 16, SDL_HWSURFACE | SDL_DOUBLEBUF);
  if (!screen) {
    printf("bounce: no video mode: %s\n", SDL_GetError());
    return 1;
  }
  SDL_WM_SetCaption("bounce", NULL);
  SDL_AudioSpec want = {0}, got;
  want.freq = 22050;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = audio;
  /* SDL opens audio paused, so the callback starts here; if opening fails, the ball bounces on in
     silence. */
  if (SDL_OpenAudio(&want, &got) == 0) SDL_PauseAudio(0);
  SDL_AddTimer(1000, tick, NULL);

  SDL_Surface* ball = makeBall();
  Uint32 background = SDL_MapRGB(screen->format, 20, 30, 60);
  SDL_FillRect(screen, NULL, background);
  SDL_Flip(screen);
  int x = screen->w / 2, y = screen->h / 3, vx = 3, vy = 2, bounces = 0, frames = 0;
  for (int running = 1; running;) {
    /* Taken before the events, because a mouse press moves x and y while the ball's old spot must
       still be erased. */
    SDL_Rect old = {(Sint16)x, (Sint16)y, SIZE, SIZE};
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) running = 0;
      if (e.type == SDL_KEYDOWN) {
        if (e.key.keysym.sym == SDLK_LEFT) vx -= 2;
        if (e.key.keysym.sym == SDLK_RIGHT) vx += 2;
        if (e.key.keysym.sym == SDLK_UP) vy -= 2;
        if (e.key.keysym.sym == SDLK_DOWN) vy += 2;
      }
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        x = e.button.x - SIZE / 2;
        y = e.button.y - SIZE / 2;
      }
    }
    SDL_FillRect(screen, &old, background);
    x += vx;
    y += vy;
    if (x < 0 || x > screen->w - SIZE) {
      vx = -vx;
      x = x < 0 ? 0 : screen->w - SIZE;
      bounces++;
      /* The callback reads and decrements beep; the lock keeps its write from overwriting the new
         2000. */
      SDL_LockAudio();
      beep = 2000;
      SDL_UnlockAudio();
    }
    if (y < 0 || y > screen->h - SIZE) {
      vy = -vy;
      y = y < 0 ? 0 : screen->h - SIZE;
      bounces++;
      SDL_LockAudio();
      beep = 2000;
      SDL_UnlockAudio();
    }
    SDL_Rect now = {(Sint16)x, (Sint16)y, 0, 0};
    SDL_BlitSurface(ball, NULL, screen, &now);
    /* The old place is refreshed along with the new one, or the erased ball would stay visible.
       SDL_UpdateRects does no clipping, so it relies on x and y having been clamped above. */
    SDL_Rect dirty[2] = {old, {(Sint16)x, (Sint16)y, SIZE, SIZE}};
    SDL_UpdateRects(screen, 2, dirty);
    frames++;
    SDL_Delay(16);
  }
  printf("bounce: %d frames, %d bounces, %u seconds\n", frames, bounces, (unsigned)seconds);
  SDL_FreeSurface(ball);
  SDL_Quit();
  return 0;
}
