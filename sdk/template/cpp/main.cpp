// A game's skeleton in C++: settings from app.yve, a save file kept between
// runs, a loop that yields to the host every frame, and a clean exit.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <ruq/ruq.h>
#include <ruq/save.h>

namespace {

// Saves live on the RAM drive, the writable folder of the game.
const char savePath[] = "ram://mygame.sav";

class Game {
 public:
  Game() {
    if (ruqConfigGetInt("Game", "Frames", &frames_) != 0) frames_ = 60;
    char name[256];  // a setting's value holds at most 127 characters
    player_ = ruqConfigGetString("Game", "PlayerName", name) == 0 ? name : "player";
    std::ifstream save(savePath);
    if (!(save >> runs_)) runs_ = 0;
    runs_++;
  }

  void run() {
    std::printf("mygame: hello %s, run %d\n", player_.c_str(), runs_);
    while (frame_ < frames_ && !ruqDeviceQuitRequested()) {
      // Update and draw here. The yield lets the host pump input, run
      // timers and deliver callbacks; 16 ms gives about 60 frames a second.
      ruqDeviceYield(16);
      frame_++;
    }
  }

  // The new save replaces the old one only once it is whole on the disk:
  // a game stopped in the middle of saving keeps the last save.
  bool save() const {
    const std::string text = std::to_string(runs_) + "\n";
    return ruqSaveFile(savePath, text.data(), text.size()) == 0;
  }

  int frames() const { return frame_; }

 private:
  int32_t frames_ = 60;
  int frame_ = 0;
  int runs_ = 0;
  std::string player_;
};

}  // namespace

int main() {
  auto game = std::make_unique<Game>();
  game->run();
  if (!game->save()) {
    std::fprintf(stderr, "mygame: could not write %s\n", savePath);
    return 1;
  }
  std::printf("mygame: %d frames, saved\n", game->frames());
  return 0;
}
