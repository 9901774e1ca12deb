// ruqdump: shows what a .ruq module holds and how this host would bind it.
#include <cstdio>
#include <string>

#include "dump.h"
#include "files.h"

namespace {

const char usage[] =
    "usage: ruqdump [--json] [--relocations] [--sites] MODULE.ruq\n"
    "       ruqdump --addr OFFSET|'CRASH LINE' MODULE.ruq\n"
    "  --sites        list every call site of every import, with the function around it\n"
    "  --relocations  list the image offsets the host relocates\n"
    "  --addr X       the function holding image offset X (hexadecimal), or the offset in a\n"
    "                 crash line (\"... which is 0x1a4 bytes from its load address ...\")\n"
    "Exit status 0 for a module the host can read, 1 otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
  bool json = false, listRelocations = false, listSites = false, haveAddress = false;
  std::string path, address;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--relocations") {
      listRelocations = true;
    } else if (arg == "--sites") {
      listSites = true;
    } else if (arg == "--addr") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ruqdump: --addr needs an offset\n%s", usage);
        return 1;
      }
      address = argv[++i];
      haveAddress = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (path.empty() && !(arg.size() > 1 && arg[0] == '-')) {
      path = arg;
    } else {
      std::fprintf(stderr, "ruqdump: unexpected argument %s\n", arg.c_str());
      return 1;
    }
  }
  if (path.empty()) {
    std::fputs(usage, stderr);
    return 1;
  }
  uint32_t offset = 0;
  if (haveAddress && !ruq::parseCrashAddress(address, &offset)) {
    std::fprintf(stderr,
                 "ruqdump: --addr '%s' is neither a hexadecimal offset nor a crash line holding "
                 "\"which is 0x... bytes from its load address\"\n",
                 address.c_str());
    return 1;
  }
  std::vector<uint8_t> file;
  std::string error;
  ruq::ModuleInfo info;
  if (!ruq::readFile(path, &file, &error) || !ruq::readModule(file, &info, &error)) {
    std::fprintf(stderr, "ruqdump: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  if (haveAddress) {
    std::fputs(ruq::formatAddress(info, path, offset).c_str(), stdout);
    return ruq::functionAndOffset(info, offset).empty() ? 1 : 0;
  }
  std::string text = json ? ruq::formatModuleJson(info, path) : ruq::formatModuleText(info, path, listRelocations, listSites);
  std::fputs(text.c_str(), stdout);
  return info.problems.empty() ? 0 : 1;
}
