// Ends through exit() from inside nested calls: the atexit function runs,
// buffered output is flushed, and the host sees exit code 3.
#include <stdio.h>
#include <stdlib.h>

#include <ruq/ruq.h>

static void farewell(void) { ruqDebugTraceLine("exit: atexit function ran"); }

__attribute__((noinline)) static void innermost(void) {
  printf("exit: leaving without a newline");  // flushed by exit()
  exit(3);
}

__attribute__((noinline)) static void inner(void) {
  innermost();
  ruqDebugTraceLine("exit: not reached");
}

int main(void) {
  atexit(farewell);
  inner();
  ruqDebugTraceLine("exit: not reached");
  return 0;
}
