// Saves on a small stack without stack switching: the host's file calls run
// on this module's 12 KiB stack. A disk that refuses the data fails the
// flush and the close; a rename and a copy on write fit the stack.
#include <ruq/ruq.h>

#include "ruqtest.h"

static void fullDiskFailsFlushAndClose(void) {
  ruqFile* file = ruqFileOpen("raw:///dev/full", "wb");
  RUQ_CHECK(file != 0);
  if (!file) return;
  RUQ_CHECK_EQ(ruqFileWrite("ten bytes!", 1, 10, file), 10);
  ruqFileGetError();
  RUQ_CHECK_EQ(ruqFileFlush(file), 1);
  RUQ_CHECK_EQ(ruqFileGetError(), ERR_FILE_WRITE);
  RUQ_CHECK_EQ(ruqFileClose(file), 1);
  RUQ_CHECK_EQ(ruqFileGetError(), ERR_FILE_WRITE);
}

static void renameFitsTheStack(void) {
  ruqFile* file = ruqFileOpen("ram://before.txt", "wb");
  RUQ_CHECK(file != 0);
  if (!file) return;
  RUQ_CHECK_EQ(ruqFileWrite("kept", 1, 4, file), 4);
  RUQ_CHECK_EQ(ruqFileClose(file), 0);
  RUQ_CHECK_EQ(ruqFileRename("ram://before.txt", "ram://after.txt"), 0);
  RUQ_CHECK_EQ(ruqFileCheckExists("ram://after.txt"), 1);
  RUQ_CHECK_EQ(ruqFileDelete("ram://after.txt"), 0);
}

static void copyOnWriteFitsTheStack(void) {
  // The harness's data file lies in the read-only drive: a change copies it.
  ruqFile* file = ruqFileOpen("data.txt", "r+b");
  RUQ_CHECK(file != 0);
  if (!file) return;
  RUQ_CHECK_EQ(ruqFileWrite("FROM", 1, 4, file), 4);
  RUQ_CHECK_EQ(ruqFileClose(file), 0);
  char text[32] = {0};
  file = ruqFileOpen("data.txt", "rb");
  RUQ_CHECK(file != 0);
  if (!file) return;
  RUQ_CHECK_EQ(ruqFileRead(text, 1, sizeof text - 1, file), 17);
  RUQ_CHECK_STR(text, "FROM the harness\n");
  ruqFileClose(file);
}

int main(void) {
  fullDiskFailsFlushAndClose();
  renameFitsTheStack();
  copyOnWriteFitsTheStack();
  return ruqTestExit();
}
