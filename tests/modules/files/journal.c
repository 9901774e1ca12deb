// A small store kept the way a database keeps its pages: a change is first
// written ahead to a journal (a header, the new data, then a commit record,
// each flushed, then synced), only then written over the store itself, and
// the journal is removed last. At the start a committed journal is played
// again and an uncommitted one dropped, so the store is always one whole
// version, whatever the point at which the last run was stopped.
//
// The store: 4 slots of 1024 bytes, each "version, slot, pattern, checksum".
// The journal: "ZJNL", the new version, the data size; the 4096 bytes of
// the new store; "DONE" and the checksum of all before it.
//
// Settings ([journal]): Write = 1 makes one change (version V to V + 1);
// StopAt = K stops before step K of the change, says so and waits to be
// killed; WaitForGo = 1 waits before the change until a file "go" appears
// (meanwhile the test limits the size of the files the host may write).
// Every run first recovers and prints "store: version V".
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <ruq/ruq.h>

enum {
  SLOTS = 4,
  SLOT_SIZE = 1024,
  STORE_SIZE = SLOTS * SLOT_SIZE,
  HEADER_SIZE = 12,
  COMMIT_SIZE = 8,
  JOURNAL_SIZE = HEADER_SIZE + STORE_SIZE + COMMIT_SIZE,
};
static const char storePath[] = "ram://store.dat";
static const char journalPath[] = "ram://store.jnl";

static uint8_t image[STORE_SIZE];
static uint8_t journal[JOURNAL_SIZE + 1];
static int32_t stopAt = -1;
static int32_t step;      // steps of the change so far
static int changing;      // steps are counted in a change, not in a recovery

static uint32_t checksum(const uint8_t* data, uint32_t size) {
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

static void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; i++) at[i] = (uint8_t)(value >> (8 * i));
}

static uint32_t get32(const uint8_t* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static void buildImage(uint32_t version) {
  for (uint32_t slot = 0; slot < SLOTS; slot++) {
    uint8_t* at = image + slot * SLOT_SIZE;
    put32(at, version);
    put32(at + 4, slot);
    for (uint32_t i = 8; i < SLOT_SIZE - 4; i++) at[i] = (uint8_t)(version * 31 + slot * 7 + i);
    put32(at + SLOT_SIZE - 4, checksum(at, SLOT_SIZE - 4));
  }
}

// The version the store holds whole, or -1.
static int64_t storeVersion(void) {
  FILE* file = fopen(storePath, "rb");
  if (!file) return -1;
  const size_t got = fread(image, 1, STORE_SIZE, file);
  const int longer = fgetc(file) != EOF;
  fclose(file);
  if (got != STORE_SIZE || longer) return -1;
  const uint32_t version = get32(image);
  for (uint32_t slot = 0; slot < SLOTS; slot++) {
    const uint8_t* at = image + slot * SLOT_SIZE;
    if (get32(at) != version || get32(at + 4) != slot || get32(at + SLOT_SIZE - 4) != checksum(at, SLOT_SIZE - 4))
      return -1;
  }
  return version;
}

// Before each step of a change: the place where a stop test halts the run.
static void beginStep(const char* what) {
  if (!changing) return;
  step++;
  if (step != stopAt) return;
  printf("journal: stopped before step %d (%s)\n", (int)step, what);
  for (;;) ruqDeviceYield(50);
}

static int writeFlushed(FILE* file, const void* data, size_t size, const char* what) {
  beginStep(what);
  return fwrite(data, 1, size, file) == size && fflush(file) == 0;
}

static int syncFile(FILE* file, const char* what) {
  beginStep(what);
  return fsync(fileno(file)) == 0;
}

// The slots go over the store one by one, each write larger than the
// host's own buffer.
static int writeStore(const uint8_t* data) {
  FILE* file = fopen(storePath, "r+b");
  if (!file) return 0;
  int ok = 1;
  for (uint32_t slot = 0; ok && slot < SLOTS; slot++) {
    ok = fseek(file, (long)(slot * SLOT_SIZE), SEEK_SET) == 0 &&
         writeFlushed(file, data + slot * SLOT_SIZE, SLOT_SIZE, "store slot");
  }
  ok = ok && syncFile(file, "store sync");
  return fclose(file) == 0 && ok;
}

static int recover(void) {
  FILE* file = fopen(journalPath, "rb");
  if (!file) return 1;
  const size_t got = fread(journal, 1, sizeof journal, file);
  fclose(file);
  const int committed = got == JOURNAL_SIZE && memcmp(journal, "ZJNL", 4) == 0 &&
                        get32(journal + 8) == STORE_SIZE &&
                        memcmp(journal + HEADER_SIZE + STORE_SIZE, "DONE", 4) == 0 &&
                        get32(journal + HEADER_SIZE + STORE_SIZE + 4) == checksum(journal, HEADER_SIZE + STORE_SIZE);
  if (committed) {
    if (!writeStore(journal + HEADER_SIZE)) return 0;
    printf("journal: replayed version %u\n", (unsigned)get32(journal + 4));
  } else {
    printf("journal: dropped an uncommitted change (%u bytes)\n", (unsigned)got);
  }
  return remove(journalPath) == 0;
}

static int change(uint32_t version) {
  buildImage(version);
  uint8_t header[HEADER_SIZE];
  memcpy(header, "ZJNL", 4);
  put32(header + 4, version);
  put32(header + 8, STORE_SIZE);
  memcpy(journal, header, HEADER_SIZE);
  memcpy(journal + HEADER_SIZE, image, STORE_SIZE);
  uint8_t commit[COMMIT_SIZE];
  memcpy(commit, "DONE", 4);
  put32(commit + 4, checksum(journal, HEADER_SIZE + STORE_SIZE));

  changing = 1;
  FILE* file = fopen(journalPath, "wb");
  if (!file) return 0;
  int ok = writeFlushed(file, header, HEADER_SIZE, "journal header") &&
           writeFlushed(file, image, STORE_SIZE, "journal data") &&
           writeFlushed(file, commit, COMMIT_SIZE, "journal commit") && syncFile(file, "journal sync");
  ok = fclose(file) == 0 && ok;
  ok = ok && writeStore(image);
  if (ok) beginStep("journal removal");
  return ok && remove(journalPath) == 0;
}

int main(void) {
  int32_t write = 0, waitForGo = 0;
  if (ruqConfigGetInt("journal", "Write", &write) != 0) write = 0;
  if (ruqConfigGetInt("journal", "WaitForGo", &waitForGo) != 0) waitForGo = 0;
  if (ruqConfigGetInt("journal", "StopAt", &stopAt) != 0) stopAt = -1;
  if (!recover()) {
    printf("journal: the recovery failed\n");
    return 1;
  }
  int64_t version = storeVersion();
  if (version < 0 && access(storePath, F_OK) != 0) {
    // A new store starts at version 0, written whole before it counts.
    buildImage(0);
    FILE* file = fopen(storePath, "wb");
    int ok = file && fwrite(image, 1, STORE_SIZE, file) == STORE_SIZE && fflush(file) == 0 && fsync(fileno(file)) == 0;
    if (file && fclose(file) != 0) ok = 0;
    if (!ok) {
      printf("journal: the new store could not be written\n");
      return 1;
    }
    version = storeVersion();
  }
  if (version < 0) {
    printf("store: BROKEN\n");
    return 2;
  }
  printf("store: version %d\n", (int)version);
  if (!write) return 0;
  if (waitForGo) {
    printf("journal: waiting for go\n");
    while (!ruqFileCheckExists("ram://go")) ruqDeviceYield(20);
  }
  if (!change((uint32_t)version + 1)) {
    printf("journal: the change failed\n");
    return 1;
  }
  printf("store: committed version %d\n", (int)version + 1);
  return 0;
}
