// The second file of the module with missing functions (missing_main.c).
void loadLevel(int number);
void glDrawTheThing(int what);

void drawFrame(void) {
  glDrawTheThing(1);
  glDrawTheThing(2);
  loadLevel(2);
}
