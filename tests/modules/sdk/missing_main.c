// With missing_render.c: a game that calls two functions nobody defined,
// from two files, one of them twice. ruqpack names both at once, each use
// with its function and file; the host refuses the module and names them.
#include <ruq/ruq.h>

void loadLevel(int number);
void drawFrame(void);

int main(void) {
  loadLevel(1);
  drawFrame();
  ruqDebugTraceLine("missing: should never run");
  return 0;
}
