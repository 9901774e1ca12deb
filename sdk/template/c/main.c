// A game's skeleton: settings from app.yve, a save file kept between runs,
// a loop that yields to the host every frame, and a clean exit.
#include <stdio.h>
#include <string.h>

#include <ruq/ruq.h>
#include <ruq/save.h>

// Saves live on the RAM drive, the writable folder of the game.
static const char savePath[] = "ram://mygame.sav";

static int loadRuns(void) {
  int runs = 0;
  FILE* save = fopen(savePath, "r");
  if (save) {
    if (fscanf(save, "%d", &runs) != 1) runs = 0;
    fclose(save);
  }
  return runs;
}

// The new save replaces the old one only once it is whole on the disk: a
// game stopped in the middle of saving keeps the last save.
static int storeRuns(int runs) {
  FILE* save = ruqSaveBegin(savePath);
  if (!save) return 1;
  if (fprintf(save, "%d\n", runs) < 0) {
    ruqSaveCancel(save);
    return 1;
  }
  return ruqSaveCommit(save) != 0;
}

int main(void) {
  int32_t frames;
  if (ruqConfigGetInt("Game", "Frames", &frames) != 0) frames = 60;
  char player[256];  // a setting's value holds at most 127 characters
  if (ruqConfigGetString("Game", "PlayerName", player) != 0) strcpy(player, "player");

  const int runs = loadRuns() + 1;
  printf("mygame: hello %s, run %d\n", player, runs);

  int frame = 0;
  while (frame < frames && !ruqDeviceQuitRequested()) {
    // Update and draw here. The yield lets the host pump input, run timers
    // and deliver callbacks; 16 ms gives about 60 frames a second.
    ruqDeviceYield(16);
    frame++;
  }

  if (storeRuns(runs) != 0) {
    fprintf(stderr, "mygame: could not write %s\n", savePath);
    return 1;
  }
  printf("mygame: %d frames, saved\n", frame);
  return 0;
}
