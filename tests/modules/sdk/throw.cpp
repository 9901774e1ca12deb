// An exception that nothing catches, thrown from a function of the module:
// the console names its type, its what() and where it was thrown; the
// module ends with 134. A caught exception before it leaves no report.
#include <cstdio>
#include <stdexcept>

extern "C" __attribute__((noinline)) void loadLevel(int level) {
  if (level > 2) throw std::runtime_error("level " + std::to_string(level) + " is missing");
}

int main() {
  try {
    throw std::logic_error("caught and forgotten");
  } catch (const std::exception&) {
  }
  std::printf("throw: loading level 3\n");
  loadLevel(3);
  std::printf("throw: not reached\n");
  return 0;
}
