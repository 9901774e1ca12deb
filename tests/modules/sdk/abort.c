// A module that fails as C programs do: a line on standard output, one on
// standard error, then abort() from a function of its own. The host's
// console shows both lines (the second marked as standard error) and where
// abort() was called; the module ends with 134.
#include <stdio.h>
#include <stdlib.h>

__attribute__((noinline)) void giveUp(int level) {
  fprintf(stderr, "level %d: the map file is damaged\n", level);
  abort();
}

int main(void) {
  printf("abort: loading level 3\n");
  giveUp(3);
  printf("abort: not reached\n");
  return 0;
}
