/* An OpenGL ES 1.x program in SDL 1.2 style: an SDL_OPENGL mode, a clear
 * and a scissored clear read back with glReadPixels, SDL_GL_SwapBuffers. */
#include <stdio.h>

#include <GLES/gl.h>
#include <SDL/SDL.h>

/* Draws three frames, each green with a red scissored box, checks one pixel of either area before
   the swap and prints how many frames were wrong; that count does not change the exit code. */
int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  /* Attributes must be set before SDL_SetVideoMode, which makes the context from them. */
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_Surface* screen = SDL_SetVideoMode(0, 0, 32, SDL_OPENGL);
  if (!screen) {
    printf("sdl_gl: %s\n", SDL_GetError());
    return 3;
  }
  int depth = 0, red = 0;
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red);
  int failed = 0;
  for (int frame = 0; frame < 3; frame++) {
    /* glClear obeys the scissor test, left on by the previous frame; without this the green would
       fill only the box. */
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 10, 20, 20);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char inside[4], outside[4];
    /* The box spans 10 to 29 both ways, so 15,15 lies inside and 40,40 outside. */
    glReadPixels(15, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
    glReadPixels(40, 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside);
    if (inside[0] < 200 || inside[1] > 50 || outside[0] > 50 || outside[1] < 200) failed++;
    SDL_GL_SwapBuffers();
  }
  printf("sdl_gl: %dx%d opengl %d, depth %s, red %s, %d frames wrong\n", screen->w, screen->h,
         (screen->flags & SDL_OPENGL) != 0, depth >= 16 ? "16 or more" : "less", red >= 5 ? "5 or more" : "less",
         failed);
  SDL_Quit();
  return 0;
}
