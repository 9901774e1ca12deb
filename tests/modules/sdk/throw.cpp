// An exception that nothing catches, thrown from a function of the module:
// the console names its type, its what() and where it was thrown; the
// module ends with 134. ruqdump --addr names the function as written,
// level::load(int). A caught exception before it leaves no report.
#include <cstdio>
#include <stdexcept>

namespace level {
__attribute__((noinline)) void load(int number) {
  if (number > 2) throw std::runtime_error("level " + std::to_string(number) + " is missing");
}
}  // namespace level

int main() {
  try {
    throw std::logic_error("caught and forgotten");
  } catch (const std::exception&) {
  }
  std::printf("throw: loading level 3\n");
  level::load(3);
  std::printf("throw: not reached\n");
  return 0;
}
