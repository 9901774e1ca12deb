/* The accelerometer as an SDL joystick: what the joystick calls answer and
 * every axis event, one line each, while the input script tilts the device.
 * Joystick events are switched off at frame 5 and the axes read with
 * SDL_JoystickUpdate at frame 9; the program ends at SDL_QUIT. */
#include <stdio.h>

#include <SDL/SDL.h>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) return 2;
  SDL_Surface* screen = SDL_SetVideoMode(0, 0, 16, SDL_SWSURFACE);
  if (!screen) return 3;
  int count = SDL_NumJoysticks();
  printf("joystick: %d joysticks, events %d\n", count, SDL_JoystickEventState(SDL_QUERY));
  SDL_Joystick* joystick = SDL_JoystickOpen(0);
  if (!joystick) {
    printf("joystick: none: %s\n", SDL_GetError());
    SDL_Quit();
    return 0;
  }
  printf("joystick: 0 is \"%s\", opened %d, %d axes %d balls %d hats %d buttons\n", SDL_JoystickName(0),
         SDL_JoystickOpened(0), SDL_JoystickNumAxes(joystick), SDL_JoystickNumBalls(joystick),
         SDL_JoystickNumHats(joystick), SDL_JoystickNumButtons(joystick));
  printf("joystick: lying flat %d %d %d\n", SDL_JoystickGetAxis(joystick, 0), SDL_JoystickGetAxis(joystick, 1),
         SDL_JoystickGetAxis(joystick, 2));
  printf("joystick: enable was %d\n", SDL_JoystickEventState(SDL_ENABLE));
  /* 10 ms yielded a frame: the host hands its input over on the frame the
   * script names. */
  int quit = 0;
  for (int frame = 0; !quit; frame++) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_JOYAXISMOTION)
        printf("joystick: motion of %d axis %d to %d\n", e.jaxis.which, e.jaxis.axis, e.jaxis.value);
      if (e.type == SDL_QUIT) quit = 1;
    }
    if (frame == 5) SDL_JoystickEventState(SDL_IGNORE);
    if (frame == 9) {
      SDL_JoystickUpdate();
      printf("joystick: updated %d %d %d, events %d\n", SDL_JoystickGetAxis(joystick, 0),
             SDL_JoystickGetAxis(joystick, 1), SDL_JoystickGetAxis(joystick, 2), SDL_JoystickEventState(SDL_QUERY));
    }
    SDL_Flip(screen);
    SDL_Delay(10);
  }
  SDL_JoystickClose(joystick);
  printf("joystick: closed, opened %d\n", SDL_JoystickOpened(0));
  SDL_Quit();
  return 0;
}
