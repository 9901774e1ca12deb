// Secure storage over two runs in one data folder. The first run finds
// nothing stored, goes through the refusals, the sizes and a damaged file,
// stores its block and queues itself; the second run reads that block back
// and leaves it for the harness to check in "appdata.qot".
#include <stdio.h>
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

static const char kSaved[] = "saved by the first run";
static char large[65532];
static char readBack[65532];

static void firstRun(void) {
  char buffer[16] = {0};
  RUQ_CHECK_EQ(ruqSecureStoragePut(NULL, 0), 0);
  RUQ_CHECK_EQ(ruqSecureStoragePut(buffer, 0), 1);
  RUQ_CHECK_EQ(ruqSecureStorageGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqSecureStorageGet(NULL, 4), 1);
  RUQ_CHECK_EQ(ruqSecureStorageGetError(), ERR_PARAM);

  RUQ_CHECK_EQ(ruqSecureStoragePut("0123456789", 10), 0);
  RUQ_CHECK_EQ(ruqSecureStorageGet(buffer, 10), 0);
  RUQ_CHECK(memcmp(buffer, "0123456789", 10) == 0);
  RUQ_CHECK_EQ(ruqSecureStorageGet(buffer, 8), 1);
  RUQ_CHECK_EQ(ruqSecureStorageGetError(), ERR_SECURE_SIZE);
  RUQ_CHECK_EQ(ruqSecureStoragePut("!", 1), 0);
  RUQ_CHECK_EQ(ruqSecureStorageGet(buffer, 1), 0);
  RUQ_CHECK_EQ(buffer[0], '!');

  // The largest block a 16-bit size carries with its checksum, and one more.
  for (int i = 0; i < (int)sizeof large; i++) large[i] = (char)(i * 7 + i / 256);
  RUQ_CHECK_EQ(ruqSecureStoragePut(large, 65531), 0);
  RUQ_CHECK_EQ(ruqSecureStorageGet(readBack, 65531), 0);
  RUQ_CHECK(memcmp(readBack, large, 65531) == 0);
  RUQ_CHECK_EQ(ruqSecureStoragePut(large, 65532), 1);
  RUQ_CHECK_EQ(ruqSecureStorageGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqFileGetFileInt("appdata.qot", RUQ_FILE_SIZE), 65535);

  // One byte of the data changed through the C library.
  FILE* file = fopen("appdata.qot", "r+b");
  RUQ_CHECK(file != NULL);
  if (file) {
    RUQ_CHECK_EQ(fseek(file, 4 + 1000, SEEK_SET), 0);
    RUQ_CHECK_EQ(fputc(large[1000] ^ 0x10, file), (unsigned char)(large[1000] ^ 0x10));
    fclose(file);
  }
  RUQ_CHECK_EQ(ruqSecureStorageGet(readBack, 65531), 1);
  RUQ_CHECK_EQ(ruqSecureStorageGetError(), ERR_SECURE_CHECKSUM);

  RUQ_CHECK_EQ(ruqSecureStoragePut(NULL, 0), 0);
  RUQ_CHECK_EQ(ruqFileCheckExists("appdata.qot"), 0);
  RUQ_CHECK_EQ(ruqSecureStorageGet(buffer, 4), 1);
  RUQ_CHECK_EQ(ruqSecureStorageGetError(), ERR_NOT_FOUND);

  RUQ_CHECK_EQ(ruqSecureStoragePut(kSaved, sizeof kSaved - 1), 0);
}

int main(void) {
  char buffer[sizeof kSaved] = {0};
  if (ruqSecureStorageGet(buffer, sizeof kSaved - 1) != 0) {
    RUQ_CHECK_EQ(ruqSecureStorageGetError(), ERR_NOT_FOUND);
    firstRun();
    // Only a clean first run hands over to the second, whose exit code ends the host.
    if (ruqTestFailed) return ruqTestExit();
    RUQ_CHECK_EQ(ruqDeviceExecPushNext(0, 0, 0), 0);
    ruqDebugTraceLine("securestorage: first run stored its block");
    return ruqTestExit();
  }
  RUQ_CHECK_STR(buffer, kSaved);
  ruqDebugTraceLine("securestorage: second run read the block back");
  return ruqTestExit();
}
