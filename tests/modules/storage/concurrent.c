// Two writers and a reader of secure storage in one data folder, three hosts
// at once. Each process claims its role by renaming a token file the test
// left (a rename succeeds for one process only), waits until all three are
// claimed, then writers store blocks and the reader reads them until both
// writers are done. Every block names its writer and number and carries a
// pattern of both, so a block mixed from two writes is seen even where its
// checksum happens to match.
#include <ruq/ruq.h>

#include "ruqtest.h"

#define BLOCK 3000
#define PUTS 300

static unsigned char block[BLOCK];

static unsigned char patternAt(int writer, int number, int at) {
  return (unsigned char)(writer * 31 + number * 7 + at * 13);
}

static void fill(int writer, int number) {
  block[0] = (unsigned char)writer;
  block[1] = (unsigned char)(number & 0xFF);
  block[2] = (unsigned char)(number >> 8);
  block[3] = 0;
  for (int at = 4; at < BLOCK; at++) block[at] = patternAt(writer, number, at);
}

static int whole(void) {
  int writer = block[0], number = block[1] | block[2] << 8;
  if (block[3] != 0) return 0;
  for (int at = 4; at < BLOCK; at++)
    if (block[at] != patternAt(writer, number, at)) return 0;
  return 1;
}

static int claim(const char* token, const char* claimed) { return ruqFileRename(token, claimed) == 0; }

static int allClaimed(void) {
  return !ruqFileCheckExists("role-writer-a") && !ruqFileCheckExists("role-writer-b") &&
         !ruqFileCheckExists("role-reader");
}

static void writer(int id, const char* done) {
  int failed = 0;
  for (int number = 1; number <= PUTS; number++) {
    fill(id, number);
    if (ruqSecureStoragePut(block, BLOCK) != 0) failed++;
  }
  RUQ_CHECK_EQ(failed, 0);
  ruqFile* file = ruqFileOpen(done, "wb");
  RUQ_CHECK(file != 0);
  if (file) ruqFileClose(file);
  ruqDebugTraceLine(id == 'a' ? "concurrent: writer a done" : "concurrent: writer b done");
}

static void reader(void) {
  int reads = 0, failed = 0, damaged = 0;
  for (;;) {
    // Read once more after both writers are done, so the last block counts too.
    int finished = ruqFileCheckExists("done-writer-a") && ruqFileCheckExists("done-writer-b");
    if (ruqSecureStorageGet(block, BLOCK) != 0) {
      failed++;
      if (!RUQ_CHECK_EQ(ruqSecureStorageGetError(), ERR_NONE)) break;
    } else if (!whole()) {
      damaged++;
    }
    reads++;
    if (finished) break;
  }
  RUQ_CHECK(reads > 0);
  RUQ_CHECK_EQ(failed, 0);
  RUQ_CHECK_EQ(damaged, 0);
  ruqTestLine line = {{0}, 0};
  ruqTestPut(&line, "concurrent: reader done after ");
  ruqTestPutNumber(&line, reads);
  ruqTestPut(&line, " reads");
  ruqDebugTraceLine(line.text);
}

int main(void) {
  int role = claim("role-writer-a", "claimed-writer-a")   ? 'a'
             : claim("role-writer-b", "claimed-writer-b") ? 'b'
             : claim("role-reader", "claimed-reader")     ? 'r'
                                                          : 0;
  if (!RUQ_CHECK(role != 0)) return ruqTestExit();
  while (!allClaimed()) ruqDeviceYield(1);
  if (role == 'r') {
    reader();
  } else {
    writer(role, role == 'a' ? "done-writer-a" : "done-writer-b");
  }
  return ruqTestExit();
}
