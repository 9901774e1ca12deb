// ruqpack: turns a linked ARM ELF executable into a .ruq module.
#include <cstdio>
#include <cstring>
#include <string>

#include "elf.h"
#include "files.h"
#include "pack.h"

namespace {

const char usage[] =
    "usage: ruqpack [options] INPUT.elf -o OUTPUT.ruq\n"
    "  -o FILE                 the module to write\n"
    "  --compress KIND         none (default), zlib, gzip or lzma\n"
    "  --config FILE           embed this configuration text (.yve)\n"
    "  --code-size             place code and data in separate blocks\n"
    "  --version X.Y.Z         runtime interface version (default 4.25.1)\n"
    "  --old-version X.Y       an old-format version word (1.0 to 1.5)\n"
    "  --arch NAME|CODE        architecture code (default from the ELF attributes)\n"
    "  --fpu, --no-fpu         set or clear the needs-FPU flag (default from the ELF attributes)\n"
    "  --allow-missing-imports let imports through that the host does not export\n"
    "  --function-names        carry the functions' names, for ruqdump's sites and --addr\n"
    "  --map FILE              the linker's map, to name the object file of each use\n";

// Does not exit by itself: the caller must return its result to stop with status 1.
int die(const std::string& message) {
  std::fprintf(stderr, "ruqpack: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Options are gathered first and files are touched only afterwards, so a mistake on the command
// line ends the run before anything is read or written.
int main(int argc, char** argv) {
  ruq::PackOptions options;
  std::string input, output, configPath, mapPath;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // Takes the argument after the current option and moves i past it, or returns false at the end
    // of the line. The next argument is taken whatever it looks like: "-o --fpu" names the output
    // "--fpu".
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (arg == "-o") {
      if (!value(&output)) return die("-o needs a file name");
    } else if (arg == "--compress") {
      if (!value(&v)) return die("--compress needs a kind");
      // "stored" is accepted as a second name for "none".
      if (v == "none" || v == "stored") options.compression = ruq::StreamFormat::STORED;
      else if (v == "zlib") options.compression = ruq::StreamFormat::ZLIB;
      else if (v == "gzip") options.compression = ruq::StreamFormat::GZIP;
      else if (v == "lzma") options.compression = ruq::StreamFormat::LZMA;
      else return die("unknown compression '" + v + "' (none, zlib, gzip or lzma)");
    } else if (arg == "--config") {
      if (!value(&configPath)) return die("--config needs a file name");
    } else if (arg == "--code-size") {
      options.splitCode = true;
    } else if (arg == "--version" || arg == "--old-version") {
      // Both options fill the same field, so the later one wins; the flag passed to parseVersion
      // selects the old format.
      if (!value(&v) || !ruq::parseVersion(v, arg == "--old-version", &options.version)) {
        return die(arg + " needs a version such as " + (arg == "--version" ? "4.25.1" : "1.4"));
      }
    } else if (arg == "--arch") {
      // A negative result must stop here: left in the options, -1 would mean "take it from the ELF
      // build attributes" and hide the bad name.
      if (!value(&v) || (options.architecture = ruq::parseArchitecture(v)) < 0) {
        return die("--arch needs an architecture name (ARM4T ... MIPS) or code");
      }
    } else if (arg == "--fpu") {
      // Three states: 1 and 0 override the ELF attributes, while the default of -1 leaves the
      // choice to them. The last of --fpu and --no-fpu wins.
      options.needsFpu = 1;
    } else if (arg == "--no-fpu") {
      options.needsFpu = 0;
    } else if (arg == "--function-names") {
      options.functionNames = true;
    } else if (arg == "--map") {
      if (!value(&mapPath)) return die("--map needs a file name");
    } else if (arg == "--allow-missing-imports") {
      options.allowMissingImports = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // Reached by anything starting with a dash that matched no option, so an input file cannot
      // have such a name unless it is given with a path, as in ./-x.elf.
      return die("unknown option " + arg + "\n" + usage);
    } else if (input.empty()) {
      input = arg;
    } else {
      return die("more than one input file\n" + std::string(usage));
    }
  }
  // Checked after the loop because options and file names may come in any order.
  if (input.empty() || output.empty()) return die(std::string("an input and an output are needed\n") + usage);

  std::string error;
  std::vector<uint8_t> bytes;
  if (!ruq::readFile(input, &bytes, &error)) return die(error);
  if (!configPath.empty()) {
    if (!ruq::readFile(configPath, &options.config, &error)) return die(error);
    // Set apart from the bytes, so an empty configuration file can still be told from no --config
    // at all.
    options.hasConfig = true;
  }
  if (!mapPath.empty()) {
    std::vector<uint8_t> map;
    if (!ruq::readFile(mapPath, &map, &error)) return die(error);
    options.linkMap.assign(map.begin(), map.end());
  }
  ruq::ElfFile elf;
  if (!ruq::readElf(bytes, &elf, &error)) return die(input + ": " + error);
  ruq::PackResult result = ruq::packModule(elf, options);
  // Notes are printed before the error is checked, so those of a failed packing are seen too. They
  // do not change the exit status.
  for (const std::string& note : result.notes) std::fprintf(stderr, "ruqpack: %s: %s\n", input.c_str(), note.c_str());
  if (!result.error.empty()) return die(input + ": " + result.error);
  // Reached only once packing has succeeded, so a failure before this leaves an existing output
  // file as it was.
  if (!ruq::writeFile(output, result.file, &error)) return die(error);
  return 0;
}
