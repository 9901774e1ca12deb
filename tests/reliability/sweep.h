// The allocation failure sweep: a scenario is a piece of the host's work
// (start-up, a module load, reading settings, ...) run once with the Nth
// allocation failing, for N = 1, 2, 3, ... until a run no longer reaches N.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Scenario {
  const char* name;
  // Quick enough for the test run's bounded set.
  bool bounded;
  // Before the count is armed: folders, files, anything the run needs.
  void (*prepare)();
  // The work itself, starting and stopping what it uses: 0 when every step
  // succeeded, else the number of the step that refused (a message saying
  // why must then have been shown or an out-of-memory error recorded), or
  // minus that number where the host refuses without a word by design (the
  // memory manager that cannot start ends the process with status 1).
  int (*run)();
  // The work once more without any failure, as the next module of the run
  // queue would do it: an empty text when it all worked as it should, else
  // what went wrong.
  std::string (*again)();
  // After both: releases what the scenario holds for the whole process.
  void (*finish)();
  // Runs only with an X display (DISPLAY set); "all" passes it by without one.
  bool needsDisplay;
};

// Every scenario, in the order the sweep runs them; `count` receives their number.
const Scenario* scenarios(int* count);
// Those of the devices (device_scenarios.cpp), part of the list above.
const Scenario* deviceScenarios(int* count);

// A scratch data folder of its own, made the current directory (with the
// headless drivers chosen) until it is left and removed.
void sweepScratchEnter();
void sweepScratchLeave();
const std::string& sweepScratchFolder();

// The bytes deflated at the best level: windowBits 15 for zlib, 15 + 16 for gzip.
std::vector<uint8_t> sweepDeflated(const std::vector<uint8_t>& input, int windowBits);
// The bytes in LZMA-alone form with their size written in the header.
std::vector<uint8_t> sweepLzmaAlone(const std::vector<uint8_t>& input);

// What the host showed the user since the last sweepMessagesClear: with no
// display, messages go to the console, which the sweep keeps in a file.
std::string sweepMessages();
void sweepMessagesClear();
// An error code a refused step met (cleared with the messages).
void sweepRecordError(int32_t code);
// Those recorded, for a report.
std::string sweepErrorsText();
// 1 when a shown message or a recorded error code says memory ran out.
int sweepOutOfMemoryReported();
