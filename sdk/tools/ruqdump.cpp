// ruqdump: shows what a .ruq module holds and how this host would bind it.
#include <cstdio>
#include <string>

#include "dump.h"
#include "files.h"

int main(int argc, char** argv) {
  bool json = false, listRelocations = false;
  std::string path;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--relocations") {
      listRelocations = true;
    } else if (arg == "-h" || arg == "--help") {
      std::puts("usage: ruqdump [--json] [--relocations] MODULE.ruq\n"
                "Exit status 0 for a module the host can read, 1 otherwise.");
      return 0;
    } else if (path.empty() && !(arg.size() > 1 && arg[0] == '-')) {
      path = arg;
    } else {
      std::fprintf(stderr, "ruqdump: unexpected argument %s\n", arg.c_str());
      return 1;
    }
  }
  if (path.empty()) {
    std::fputs("usage: ruqdump [--json] [--relocations] MODULE.ruq\n", stderr);
    return 1;
  }
  std::vector<uint8_t> file;
  std::string error;
  ruq::ModuleInfo info;
  if (!ruq::readFile(path, &file, &error) || !ruq::readModule(file, &info, &error)) {
    std::fprintf(stderr, "ruqdump: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::string text = json ? ruq::formatModuleJson(info, path) : ruq::formatModuleText(info, path, listRelocations);
  std::fputs(text.c_str(), stdout);
  return info.problems.empty() ? 0 : 1;
}
