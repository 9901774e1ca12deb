// Files through the C library: fopen and friends go to the host's File API.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

// Each host file operation leaves the state the next one checks, so the order matters: write, read
// back, stat, rename, remove, then a failed open.
int main(void) {
  FILE* out = fopen("ram://ruqtest.txt", "w");
  RUQ_CHECK(out != NULL);
  if (out) {
    RUQ_CHECK_EQ(fprintf(out, "line one\nline %d\n", 2), 16);
    RUQ_CHECK_EQ(fclose(out), 0);
  }
  FILE* in = fopen("ram://ruqtest.txt", "r");
  RUQ_CHECK(in != NULL);
  if (in) {
    char line[32];
    RUQ_CHECK(fgets(line, sizeof line, in) != NULL);
    RUQ_CHECK_STR(line, "line one\n");
    RUQ_CHECK_EQ(fseek(in, 0, SEEK_END), 0);
    RUQ_CHECK_EQ(ftell(in), 16);
    RUQ_CHECK_EQ(fseek(in, 5, SEEK_SET), 0);
    RUQ_CHECK_EQ(fgetc(in), 'o');
    fclose(in);
  }
  struct stat st;
  RUQ_CHECK_EQ(stat("ram://ruqtest.txt", &st), 0);
  RUQ_CHECK_EQ(st.st_size, 16);
  // The data file the harness put beside the module.
  FILE* data = fopen("data.txt", "r");
  RUQ_CHECK(data != NULL);
  if (data) {
    char text[32] = {0};
    RUQ_CHECK(fgets(text, sizeof text, data) != NULL);
    RUQ_CHECK_STR(text, "from the harness\n");
    fclose(data);
  }
  RUQ_CHECK_EQ(rename("ram://ruqtest.txt", "ram://renamed.txt"), 0);
  RUQ_CHECK_EQ(remove("ram://renamed.txt"), 0);
  // A successful call need not clear errno, so it is zeroed here for ENOENT to come from this
  // fopen.
  errno = 0;
  RUQ_CHECK(fopen("ram://renamed.txt", "r") == NULL);
  RUQ_CHECK_EQ(errno, ENOENT);
  return ruqTestExit();
}
