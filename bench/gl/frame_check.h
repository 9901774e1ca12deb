/* The pixels both sides of the benchmark print after their last frame: the
 * centre of the screen, which the triangle covers at every turn (its colour
 * there is 3/7 red, 2/7 green, 2/7 blue), and the bottom left corner, which
 * it never reaches. Call after the last draw and glFinish, before the swap. */
#ifndef ZV_BENCH_GL_FRAME_CHECK_H
#define ZV_BENCH_GL_FRAME_CHECK_H

#include <GLES2/gl2.h>
#include <stdio.h>

static void frameCheckPrint(int width, int height) {
  unsigned char centre[4] = {0, 0, 0, 0}, corner[4] = {0, 0, 0, 0};
  glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  printf("pixels: centre %d %d %d, corner %d %d %d\n", centre[0], centre[1], centre[2], corner[0], corner[1],
         corner[2]);
}

#endif
