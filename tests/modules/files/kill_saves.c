// Saves a game 50 times in a row through the SDK's atomic save, saying
// what it does between the steps, and goes on from the save it finds when
// it starts again: the kill test stops it at random points of this and
// checks that the save is always the last one or the one being made, whole.
//
// The save: a line "save N SIZE CHECKSUM" and SIZE bytes of a pattern of N
// (FNV-1a checksum of the bytes, 8 hexadecimal digits).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/ruq.h>
#include <ruq/save.h>

enum { SAVES = 50, PARTS = 3, LARGEST = 6000 };
static const char savePath[] = "ram://game.sav";

static uint32_t sizeOf(int number) { return 10 + (uint32_t)(number * 1237) % LARGEST; }
static uint8_t byteOf(int number, uint32_t index) {
  return (uint8_t)(number * 7 + index * 13 + (index >> 8));
}

static uint32_t checksum(const uint8_t* data, uint32_t size) {
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

static uint8_t payload[LARGEST + 16];

// The number of the save found, 0 for none, -1 for a broken one.
static int loadSave(void) {
  FILE* file = fopen(savePath, "rb");
  if (!file) return 0;
  int number = 0;
  unsigned size = 0, sum = 0;
  int fields = fscanf(file, "save %d %u %x", &number, &size, &sum);
  int ok = fields == 3 && fgetc(file) == '\n' && number >= 1 && number <= SAVES && size == sizeOf(number);
  ok = ok && fread(payload, 1, sizeof payload, file) == size && checksum(payload, size) == sum;
  for (uint32_t i = 0; ok && i < size; i++) ok = payload[i] == byteOf(number, i);
  fclose(file);
  return ok ? number : -1;
}

int main(void) {
  const int found = loadSave();
  if (found < 0) {
    printf("kill-saves: BROKEN save found\n");
    return 2;
  }
  if (found) {
    printf("kill-saves: loaded save %d\n", found);
  } else {
    printf("kill-saves: no save yet\n");
  }
  for (int number = found + 1; number <= SAVES; number++) {
    const uint32_t size = sizeOf(number);
    for (uint32_t i = 0; i < size; i++) payload[i] = byteOf(number, i);
    printf("kill-saves: saving %d\n", number);
    FILE* save = ruqSaveBegin(savePath);
    if (!save || fprintf(save, "save %d %u %08x\n", number, (unsigned)size, (unsigned)checksum(payload, size)) < 0) {
      printf("kill-saves: save %d could not be begun\n", number);
      return 3;
    }
    for (uint32_t part = 0, done = 0; part < PARTS; part++) {
      const uint32_t piece = part + 1 == PARTS ? size - done : size / PARTS;
      if (fwrite(payload + done, 1, piece, save) != piece) {
        printf("kill-saves: save %d could not be written\n", number);
        return 3;
      }
      done += piece;
      printf("kill-saves: save %d part %u\n", number, (unsigned)part + 1);
    }
    if (ruqSaveCommit(save) != 0) {
      printf("kill-saves: save %d could not be committed\n", number);
      return 3;
    }
    printf("kill-saves: saved %d\n", number);
  }
  printf("kill-saves: all %d saved\n", SAVES);
  return 0;
}
