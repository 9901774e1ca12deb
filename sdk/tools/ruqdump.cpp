// ruqdump: shows what a .ruq module holds and how this host would bind it.
#include <cstdio>
#include <string>

#include "dump.h"
#include "files.h"

namespace {

const char usage[] =
    "usage: ruqdump [--json] [--relocations] [--sites] MODULE.ruq\n"
    "       ruqdump --addr OFFSET|'CRASH LINES'|CRASHLOG.txt MODULE.ruq\n"
    "  --sites        list every call site of every import, with the function around it\n"
    "  --relocations  list the image offsets the host relocates\n"
    "  --addr X       the function holding image offset X (hexadecimal), or each place the\n"
    "                 host's report lines in X name (\"In the module: game.ruq+0x1a4 ...\",\n"
    "                 \"... which is 0x1a4 bytes from its load address ...\"); X may be a\n"
    "                 crash log file\n"
    "Exit status 0 for a module the host can read, 1 otherwise.\n";

}  // namespace

// The --addr text is parsed before the module is opened, so a bad address is reported even when
// the module path is wrong too. With --addr, the --json, --relocations and --sites flags have no
// effect.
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
      // The increment consumes the value, so the loop does not take it for the module path. A
      // repeated --addr replaces the earlier one.
      address = argv[++i];
      haveAddress = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (path.empty() && !(arg.size() > 1 && arg[0] == '-')) {
      // A lone "-" counts as a path. A second path falls through to the error below.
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
  // A crash log given by its file name is read as the report it holds.
  std::vector<ruq::CrashAddress> addresses;
  std::vector<std::string> notes;
  if (haveAddress) {
    std::vector<uint8_t> log;
    std::string ignored;
    // Text with a line break is pasted report lines, not a file name. A failed read is no error:
    // the argument is then parsed as it stands. A file that happens to be named 1a4 wins over the
    // offset 1a4.
    if (address.find('\n') == std::string::npos && ruq::readFile(address, &log, &ignored))
      address.assign(log.begin(), log.end());
    if (!ruq::parseCrashText(address, &addresses, &notes)) {
      std::fprintf(stderr,
                   "ruqdump: --addr '%s' is neither a hexadecimal offset, a line of the host's crash report "
                   "naming a place in the module (\"In the module: game.ruq+0x...\", \"which is 0x... bytes "
                   "from its load address\") nor a crash log file holding one\n",
                   address.c_str());
      return 1;
    }
  }
  std::vector<uint8_t> file;
  std::string error;
  ruq::ModuleInfo info;
  // The module is parsed only if the file could be read, so error holds the message of whichever
  // step failed.
  if (!ruq::readFile(path, &file, &error) || !ruq::readModule(file, &info, &error)) {
    std::fprintf(stderr, "ruqdump: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  if (haveAddress) {
    for (const std::string& note : notes) std::printf("%s\n", note.c_str());
    bool named = false;
    // Only the part after the last slash is compared: out/game.ruq gives game.ruq, and a path
    // without a slash is kept whole.
    const std::string fileName = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    for (const ruq::CrashAddress& place : addresses) {
      // A different module name only earns a note; the offset is still looked up in this module.
      if (!place.module.empty() && place.module != fileName)
        std::printf("note: '%s' names %s, not %s\n", place.line.c_str(), place.module.c_str(), fileName.c_str());
      std::fputs(ruq::formatAddress(info, path, place.offset).c_str(), stdout);
      // One place inside a known function is enough for exit status 0.
      named = named || !ruq::functionAndOffset(info, place.offset).empty();
    }
    return named ? 0 : 1;
  }
  std::string text = json ? ruq::formatModuleJson(info, path) : ruq::formatModuleText(info, path, listRelocations, listSites);
  std::fputs(text.c_str(), stdout);
  // A module that was read but has problems is still printed in full, then gives status 1.
  return info.problems.empty() ? 0 : 1;
}
