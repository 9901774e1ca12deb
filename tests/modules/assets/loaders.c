// Reads every file assets/cases.txt lists with the SDK's loaders and writes what
// they made beside it (NAME.565, NAME.8888, NAME.alpha, NAME.pcm) for the
// check to compare with the references; damaged files must be refused with
// the reason cases.txt names.
#include <stdio.h>
#include <string.h>

#include <ruq/assets.h>
#include <ruq/ruq.h>

// Returns 0 only when every byte was written and the close succeeded, since buffered data may fail
// as late as fclose. The suffix is added to the full name: assets/a.png with 565 gives
// assets/a.png.565.
static int writeFile(const char* name, const char* suffix, const void* data, size_t length) {
  char path[128];
  snprintf(path, sizeof path, "%s.%s", name, suffix);
  FILE* file = fopen(path, "wb");
  if (!file) return 1;
  size_t wrote = fwrite(data, 1, length, file);
  return (fclose(file) != 0) | (wrote != length);
}

static int isWave(const char* name) {
  size_t length = strlen(name);
  return length > 4 && strcmp(name + length - 4, ".wav") == 0;
}

static int good(const char* name) {
  if (isWave(name)) {
    ruqWave wave;
    if (ruqWaveLoad(name, &wave) != 0) {
      printf("FAIL %s: %s\n", name, ruqAssetError());
      return 1;
    }
    // Two bytes per counted sample: a count of 100 writes 200 bytes.
    int failed = writeFile(name, "pcm", wave.samples, (size_t)wave.count * 2);
    printf("wave %s %ld %ld %ld %ld\n", name, (long)wave.count, (long)wave.frequency, (long)wave.fileChannels,
           (long)wave.fileBits);
    ruqWaveFree(&wave);
    return failed;
  }
  static const struct {
    ruqPixelType type;
    const char* suffix;
  } kinds[] = {{RUQ_PIXEL_RGB565, "565"}, {RUQ_PIXEL_XRGB8888, "8888"}};
  for (int k = 0; k < 2; k++) {
    ruqImage image;
    if (ruqImageLoad(name, kinds[k].type, &image) != 0) {
      printf("FAIL %s: %s\n", name, ruqAssetError());
      return 1;
    }
    // The pitch counts bytes per row, so any row padding is written too; the alpha plane below is
    // width times height bytes, without padding. Both passes write the same alpha name, so the
    // second replaces the first.
    int failed = writeFile(name, kinds[k].suffix, image.pixels, (size_t)image.pitch * (size_t)image.height);
    if (image.alpha) failed |= writeFile(name, "alpha", image.alpha, (size_t)image.width * (size_t)image.height);
    printf("image %s %s %ld %ld %ld alpha %d\n", name, kinds[k].suffix, (long)image.width, (long)image.height,
           (long)image.pitch, image.alpha != 0);
    ruqImageFree(&image);
    if (failed) return 1;
  }
  return 0;
}

// Passes only if the load fails, the message starts with the path and contains the reason, and the
// result is cleared. The structs start uninitialised, so the loader itself has to clear them.
static int bad(const char* name, const char* reason) {
  ruqImage image;
  ruqWave wave;
  int32_t result = isWave(name) ? ruqWaveLoad(name, &wave) : ruqImageLoad(name, RUQ_PIXEL_RGB565, &image);
  if (result == 0) {
    printf("FAIL %s: a damaged file was accepted\n", name);
    return 1;
  }
  // Nothing is left allocated or half filled by a refusal.
  int leftOver = isWave(name) ? wave.samples != 0 || wave.count != 0 : image.pixels != 0 || image.alpha != 0;
  printf("refused %s: %s\n", name, ruqAssetError());
  if (!strstr(ruqAssetError(), reason) || strncmp(ruqAssetError(), name, strlen(name)) != 0 || leftOver) {
    printf("FAIL %s: the message should name the file and say \"%s\"%s\n", name, reason,
           leftOver ? "; the result was not cleared" : "");
    return 1;
  }
  return 0;
}

int main(void) {
  FILE* list = fopen("assets/cases.txt", "r");
  if (!list) {
    printf("FAIL assets/cases.txt is missing\n");
    return 100;
  }
  int failed = 0, cases = 0;
  char line[256];
  while (fgets(line, sizeof line, list)) {
    line[strcspn(line, "\n")] = 0;
    char kind[8], name[64];
    int used = 0;
    // %n stores where the reason begins and is not counted in the result, hence the test against
    // 2. For "bad x.wav too short" used is 10, so line + 10 is "too short". Blank lines are
    // skipped.
    if (sscanf(line, "%7s %63s %n", kind, name, &used) < 2) continue;
    cases++;
    char path[80];
    snprintf(path, sizeof path, "assets/%s", name);
    // Any kind other than good is expected to be refused.
    failed += strcmp(kind, "good") == 0 ? good(path) : bad(path, line + used);
  }
  fclose(list);
  ruqImage image;
  // This extra check can raise failed but is not counted in cases.
  if (ruqImageLoad("no-such-file.png", RUQ_PIXEL_RGB565, &image) == 0 || !strstr(ruqAssetError(), "cannot be opened")) {
    printf("FAIL a missing file: %s\n", ruqAssetError());
    failed++;
  }
  printf("assets: %d cases, %d failed\n", cases, failed);
  // Capped, so 250 failures return 100, the same code as a missing list.
  return failed > 100 ? 100 : failed;
}
