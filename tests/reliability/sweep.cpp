// Runs each scenario in a child process per N, so that a crash, a hang or a
// leak (LeakSanitizer checks each child as it exits) belongs to one N, and
// state a failed run leaves behind is seen by that child's second run only.
// Each scenario is swept twice: with the Nth allocation failing alone, and
// with every allocation from the Nth on failing (memory that stays gone).
//
//   alloc_sweep bounded        the scenarios quick enough for the test run
//   alloc_sweep all            every scenario (gl-window only where DISPLAY is set)
//   alloc_sweep NAME...        the scenarios named
//   --alone, --onward, --both  the ways of failing for the scenarios named
//                              after it (both unless told)
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "memory/fault.h"
#include "sweep.h"

namespace {

// Exit statuses of a child beside the sanitizers' own.
constexpr int CHILD_RECOVERED = 0;   // the failure was met and handled
constexpr int CHILD_NOT_REACHED = 10;  // the run made fewer than N allocations
constexpr int CHILD_UNREPORTED = 11;   // a step refused without saying memory ran out
constexpr int CHILD_BROKEN_AFTER = 12; // the next run did not work
constexpr int CHILD_CLEAN_RUN_FAILED = 13;

// Far beyond any scenario's run on a loaded machine: only a run that waits
// for ever reaches it.
constexpr unsigned HANG_SECONDS = 240;

// One file per child for what the parent tallies: the failing site.
std::string sitePath(const char* name, long failAt) {
  char path[256];
  snprintf(path, sizeof path, "/tmp/zv-sweep-%d-%s-%ld", int(getpid()), name, failAt);
  return path;
}

std::string consolePath;

// The console of the child goes to a file it reads back; its input is empty,
// so a question on the console has its answer at once.
void captureConsole(const std::string& path) {
  consolePath = path;
  fflush(stdout);
  const int output = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int input = open("/dev/null", O_RDONLY);
  if (output < 0 || input < 0 || dup2(output, 1) < 0 || dup2(input, 0) < 0) {
    perror(path.c_str());
    _exit(3);
  }
  close(output);
  close(input);
}

enum Mode { ALONE, ONWARD };
const char* const modeNames[] = {"alone", "onward"};

[[noreturn]] void child(const Scenario& scenario, Mode mode, long failAt, const std::string& siteFile) {
  // A group of its own, so that a hung run goes with everything it started.
  setpgid(0, 0);
  alarm(HANG_SECONDS);
  captureConsole(siteFile + ".console");
  if (scenario.prepare) scenario.prepare();
  sweepMessagesClear();
  faultArm(failAt, mode == ONWARD);
  const int refused = scenario.run();
  faultDisarm();
  int status = CHILD_RECOVERED;
  if (failAt == 0) {
    if (refused != 0) {
      fprintf(stderr, "%s: refused at step %d without any failure: %s\n", scenario.name, refused,
              sweepMessages().c_str());
      status = CHILD_CLEAN_RUN_FAILED;
    }
  } else if (!faultFired()) {
    status = CHILD_NOT_REACHED;
    // LeakSanitizer's exit status replaces this one when it finds a leak:
    // the file still tells the parent that the sweep of this way is over.
    if (FILE* file = fopen(siteFile.c_str(), "w")) {
      fprintf(file, "unreached\n");
      fclose(file);
    }
  } else {
    if (FILE* file = fopen(siteFile.c_str(), "w")) {
      fprintf(file, "%ld\n", long(faultFiredSite()));
      fclose(file);
    }
    if (refused > 0 && !sweepOutOfMemoryReported()) {
      fprintf(stderr,
              "%s, allocation %ld failing (%s): step %d refused, but nothing said memory ran out; shown: [%s], "
              "errors: [%s]\n",
              scenario.name, failAt, modeNames[mode], refused, sweepMessages().c_str(), sweepErrorsText().c_str());
      status = CHILD_UNREPORTED;
    }
    const std::string broken = scenario.again();
    if (!broken.empty()) {
      fprintf(stderr, "%s, allocation %ld failing (%s; step %d refused): the next run failed: %s\n", scenario.name,
              failAt, modeNames[mode], refused, broken.c_str());
      status = CHILD_BROKEN_AFTER;
    }
  }
  if (scenario.finish) scenario.finish();
  fflush(stdout);
  unlink(consolePath.c_str());
  fflush(stderr);
  // exit, not _exit: LeakSanitizer checks at exit.
  exit(status);
}

// The parent's own guard, a minute after the child's: under qemu-arm a child
// blocked in a wait for a hung process of its own never took its alarm.
volatile sig_atomic_t childOverdue = 0;
void onParentAlarm(int) { childOverdue = 1; }

int waitForChild(pid_t pid, bool* hung) {
  struct sigaction action = {};
  action.sa_handler = onParentAlarm;
  sigaction(SIGALRM, &action, nullptr);  // no SA_RESTART: the wait returns
  childOverdue = 0;
  alarm(HANG_SECONDS + 60);
  int status = 0;
  *hung = false;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR && childOverdue && !*hung) {
      *hung = true;
      kill(-pid, SIGKILL);
    }
  }
  alarm(0);
  return status;
}

struct Tally {
  long allocations = 0;
  std::set<long> sites;
  int faults = 0;
};

constexpr int kFaultsBeforeGivingUp = 20;

// 0 when every N of the scenario ended well.
int sweep(const Scenario& scenario, Mode mode, Tally& tally) {
  // The run without failures is the same in both ways: made once.
  for (long failAt = mode == ALONE ? 0 : 1;; failAt++) {
    // A fault that every run meets (a library's own leak, say) would
    // otherwise keep the sweep going past the scenario's last allocation.
    if (tally.faults >= kFaultsBeforeGivingUp) {
      fprintf(stderr, "%s (%s): stopped after %d runs that went wrong; mend the first one above and run again\n",
              scenario.name, modeNames[mode], tally.faults);
      tally.allocations = failAt - 1;
      return tally.faults;
    }
    const std::string siteFile = sitePath(scenario.name, failAt);
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
      perror("fork");
      return 1;
    }
    if (pid == 0) child(scenario, mode, failAt, siteFile);
    bool hung = false;
    const int status = waitForChild(pid, &hung);
    bool unreached = false;
    if (FILE* file = fopen(siteFile.c_str(), "r")) {
      long site = 0;
      char word[16] = "";
      if (fscanf(file, "%ld", &site) == 1) {
        tally.sites.insert(site);
      } else {
        unreached = fscanf(file, "%15s", word) == 1 && strcmp(word, "unreached") == 0;
      }
      fclose(file);
      unlink(siteFile.c_str());
    }
    if (WIFSIGNALED(status)) {
      const int signal = WTERMSIG(status);
      fprintf(stderr, "%s, allocation %ld failing (%s): %s\n", scenario.name, failAt, modeNames[mode],
              signal == SIGALRM || hung ? "the run hung" : strsignal(signal));
      tally.faults++;
      continue;
    }
    const int code = WEXITSTATUS(status);
    if (code == CHILD_NOT_REACHED || unreached) {
      if (code != CHILD_NOT_REACHED) {
        // A run without any failure went wrong (a leak, as its report says).
        fprintf(stderr, "%s, allocation %ld failing (%s; not reached): exit status %d\n", scenario.name, failAt,
                modeNames[mode], code);
        tally.faults++;
      }
      tally.allocations = failAt - 1;
      return tally.faults;
    }
    if (code != CHILD_RECOVERED) {
      // The child said what; the sanitizers' reports are on its stderr.
      fprintf(stderr, "%s, allocation %ld failing (%s): exit status %d\n", scenario.name, failAt, modeNames[mode],
              code);
      tally.faults++;
      if (failAt == 0) return tally.faults;
    }
  }
}

}  // namespace

std::string sweepMessages() {
  fflush(stdout);
  std::string text;
  if (FILE* file = fopen(consolePath.c_str(), "rb")) {
    char piece[4096];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
    fclose(file);
  }
  return text;
}

namespace {
std::vector<int32_t> recordedErrors;
}

void sweepRecordError(int32_t code) { recordedErrors.push_back(code); }

bool sweepErrorRecorded(int32_t code) {
  for (int32_t recorded : recordedErrors) {
    if (recorded == code) return true;
  }
  return false;
}

std::string sweepErrorsText() {
  std::string text;
  for (int32_t recorded : recordedErrors) text += (text.empty() ? "" : " ") + std::to_string(recorded);
  return text;
}

void sweepMessagesClear() {
  recordedErrors.clear();
  fflush(stdout);
  if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0) perror("clearing the console");
}

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int count = 0;
  const Scenario* table = scenarios(&count);
  struct Choice {
    const Scenario* scenario;
    std::vector<Mode> modes;
  };
  std::vector<Choice> chosen;
  std::vector<Mode> modes = {ALONE, ONWARD};
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--alone") == 0) {
      modes = {ALONE};
    } else if (strcmp(argv[i], "--onward") == 0) {
      modes = {ONWARD};
    } else if (strcmp(argv[i], "--both") == 0) {
      modes = {ALONE, ONWARD};
    } else {
      for (int s = 0; s < count; s++) {
        const bool all = strcmp(argv[i], "all") == 0 && (!table[s].needsDisplay || getenv("DISPLAY"));
        const bool bounded = strcmp(argv[i], "bounded") == 0 && table[s].bounded;
        if (all || bounded || strcmp(argv[i], table[s].name) == 0) chosen.push_back({&table[s], modes});
      }
    }
  }
  if (chosen.empty()) {
    fprintf(stderr, "usage: %s [--alone | --onward | --both] bounded | all | SCENARIO...\nscenarios:", argv[0]);
    for (int s = 0; s < count; s++) fprintf(stderr, " %s", table[s].name);
    fprintf(stderr, "\n");
    return 2;
  }
  // One line per scenario: the allocations each way swept, the distinct
  // sites of the first failing allocation, and the runs that went wrong.
  int faults = 0;
  long allocations = 0;
  std::set<long> sites;
  printf("%-16s %10s %10s %6s %6s\n", "scenario", "alone", "onward", "sites", "faults");
  for (const Choice& choice : chosen) {
    const Scenario* scenario = choice.scenario;
    long swept[2] = {-1, -1};
    std::set<long> scenarioSites;
    int scenarioFaults = 0;
    for (Mode mode : choice.modes) {
      Tally tally;
      scenarioFaults += sweep(*scenario, mode, tally);
      swept[mode] = tally.allocations;
      allocations += tally.allocations;
      scenarioSites.insert(tally.sites.begin(), tally.sites.end());
    }
    auto column = [](long count) { return count < 0 ? std::string("-") : std::to_string(count); };
    printf("%-16s %10s %10s %6zu %6d\n", scenario->name, column(swept[ALONE]).c_str(), column(swept[ONWARD]).c_str(),
           scenarioSites.size(), scenarioFaults);
    faults += scenarioFaults;
    sites.insert(scenarioSites.begin(), scenarioSites.end());
  }
  printf("%-16s %21ld %6zu %6d   (sites counted once)\n", "total", allocations, sites.size(), faults);
  return faults == 0 ? 0 : 1;
}
