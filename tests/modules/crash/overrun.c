// One byte written past a block from malloc, three times over: freed,
// resized, and still held when the module ends. With [RUQ] MemCheckGuards
// the host reports each with the block's size and where it was allocated.
#include <stdlib.h>

#include <ruq/ruq.h>

// The counts come through a volatile, so the compiler cannot see the
// overrun and turn it into something else.
volatile int extra = 1;

__attribute__((noinline, noclone)) char* makeName(void) { return malloc(12); }
__attribute__((noinline, noclone)) char* makeList(void) { return malloc(40); }
__attribute__((noinline, noclone)) char* keepBuffer(void) { return malloc(20); }

__attribute__((noinline, noclone)) void fill(char* block, int size) {
  for (int i = 0; i < size; i++) block[i] = 'x';
}

int main(void) {
  char* name = makeName();
  fill(name, 12 + extra);
  free(name);
  ruqDebugTraceLine("overrun: freed");

  char* list = makeList();
  fill(list, 40 + extra);
  list = realloc(list, 80);
  ruqDebugTraceLine(list ? "overrun: resized" : "overrun: the resize failed");

  char* kept = keepBuffer();
  fill(kept, 20 + extra);
  // Blocks used within their size are never reported.
  char* fine = malloc(16);
  fill(fine, 16);
  free(fine);
  ruqDebugTraceLine("overrun: ends holding one block");
  return 0;
}
