// Standard output and error on the console: each stream keeps its own
// partial line, and the other stream's partial line goes out before a
// stream writes, so every line arrives whole and in the order written.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  // Whole lines of one stream, built from pieces.
  printf("console: out ");
  printf("one\n");
  fprintf(stderr, "console: err ");
  fprintf(stderr, "one\n");
  // Partial lines in turn: stdout's piece still sits in the C library's
  // buffer when stderr writes.
  printf("console: out-a");
  fprintf(stderr, "console: err-b");
  printf("console: out-c\n");
  fprintf(stderr, "console: err-d\n");
  // Straight to the descriptors, a byte at a time.
  const char* out = "console: bytes out\n";
  const char* err = "console: bytes err\n";
  for (size_t i = 0; i < strlen(out); i++) write(1, out + i, 1);
  for (size_t i = 0; i < strlen(err); i++) write(2, err + i, 1);
  // Left without a newline at the end: both still arrive.
  fprintf(stderr, "console: err-tail");
  printf("console: out-tail");
  return 0;
}
