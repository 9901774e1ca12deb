#include "startup/run.h"

#include <SDL.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/device_info.h"
#include "core/error.h"
#include "core/state.h"
#include "core/thunk.h"
#include "diag/format.h"
#include "diag/message.h"
#include "display/surface.h"
#include "fs/fs.h"
#include "loader/app.h"
#include "loader/exports.h"
#include "loader/module.h"
#include "loader/run_queue.h"
#include "loader/splash.h"
#include "media/audio_output.h"
#include "memory/internal.h"
#include "platform/pdl.h"
#include "startup/crash.h"
#include "startup/pump.h"
#include "startup/runner.h"

namespace {

// SDL and PDL are started once for the whole run, not per module.
bool platformStarted;

constexpr const char* kModuleExtension = ".ruq";

void showPendingMemoryReport() {
  if (!memoryInsufficientPending()) return;
  showInsufficientMemory();
  memoryInsufficientClear();
}

// Joins HOME and ".zolvane" with one separator at the seam.
// Joins HOME and ".zolvane" with one separator at the seam; 1 when the
// result would not fit in `size` bytes.
int homeRamFolder(char* out, size_t size, const char* home) {
  size_t length = strlen(home);
  const char* separator = length > 0 && home[length - 1] != '/' ? "/" : "";
  int stored = formatTextN(out, uint32_t(size), "%s%s.zolvane", home, separator);
  return size_t(stored) == length + strlen(separator) + strlen(".zolvane") ? 0 : 1;
}

struct DiscoveryState {
  char* buffer;
  int found;
};

int visitDataFolderEntry(const char* name, void* context) {
  auto* state = static_cast<DiscoveryState*>(context);
  size_t length = strlen(name);
  size_t extension = strlen(kModuleExtension);
  if (length <= extension || strcmp(name + length - extension, kModuleExtension) != 0) return 0;
  if (state->found == 0) {
    textCopy(state->buffer, name, HOST_PATH_SIZE);
    state->found = 1;
    return 0;
  }
  errorMessage(
      "Multiple executable files found.\nPlease use YVE file setting [RUQ] GameExecutable=x in "
      "app.yve to specify which to load");
  state->found = 2;
  return 1;
}

// What keeps a data-folder entry named like a module from being loaded, or
// null for a regular file (or one that cannot be looked at). The entry's
// host path goes into `hostPath`.
const char* notAModuleFile(const char* name, char* hostPath, size_t size) {
  // The data folder lists the ROM drive's entries before the RAM drive's.
  for (int drive = 0; drive <= 1; drive++) {
    errorSuspend();
    int failed = pathResolveHost(hostPath, name, drive, uint32_t(size), DEV_FILE);
    errorResume();
    struct stat entry;
    if (failed || lstat(hostPath, &entry) != 0) continue;
    struct stat target;
    bool dangling = S_ISLNK(entry.st_mode) && stat(hostPath, &target) != 0;
    if (!dangling && S_ISLNK(entry.st_mode)) entry = target;
    if (dangling) return "a link to a file that does not exist";
    if (S_ISREG(entry.st_mode)) return nullptr;
    if (S_ISDIR(entry.st_mode)) return "a folder";
    if (S_ISFIFO(entry.st_mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) return "a device";
    if (S_ISSOCK(entry.st_mode)) return "a socket";
    return "not a regular file";
  }
  return nullptr;
}

// The host path of the application folder on the ROM or RAM drive, or
// null when the drive has none.
const char* appFolderHostPath(int drive, char* out, size_t size) {
  errorSuspend();
  int failed = pathResolveHost(out, ".", drive, uint32_t(size), DEV_FILE);
  errorResume();
  return failed ? nullptr : out;
}

// A module queued by a file name ("game.ruq", the running module's own file
// among others) would have its drives rooted inside that file, where nothing
// can be written and no configuration file is found. Such a module runs in
// the data folder instead, as a module queued without a name does; said once
// for each name.
void keepAppFolderAFolder(const char* name) {
  static char warnedAbout[RUN_PATH_SIZE];
  char folder[HOST_PATH_SIZE];
  for (int drive = 0; drive <= 1; drive++) {
    struct stat entry;
    if (!appFolderHostPath(drive, folder, sizeof folder) || stat(folder, &entry) != 0 ||
        S_ISDIR(entry.st_mode))
      continue;
    fileSetAppFolder("");
    if (strcmp(warnedAbout, name) != 0) {
      textCopy(warnedAbout, name, sizeof warnedAbout);
      char dataFolder[HOST_PATH_SIZE];
      const char* root = appFolderHostPath(drive, dataFolder, sizeof dataFolder);
      printf("Warning: the module queued as %s would keep its files in the folder %s, which is a "
             "file, not a folder. It runs in the data folder %s instead. Queue it by a name "
             "without the extension (or by a \"raw://\" path) to say which folder it uses.\n",
             name, folder, root ? root : "");
      fflush(stdout);
    }
    return;
  }
}

}  // namespace

int ramDriveSetup() {
  char directory[HOST_PATH_SIZE];
  if (!getcwd(directory, sizeof directory)) {
    if (errno == ERANGE) {
      printf("The data folder's path is longer than %d characters, the longest the host can "
             "hold.\nMove the game's folder to a shorter path and start it again.\n",
             HOST_PATH_SIZE - 1);
    } else {
      printf("The data folder (the current directory) cannot be read: %s\n", strerror(errno));
    }
    fflush(stdout);
    return 1;
  }
  if (access(directory, W_OK) == 0) return driveMapRam(directory);

  printf("Warning: Can't write to current directory: %s\n", directory);
  driveMapRom(directory);
  const char* home = getenv("HOME");
  if (!home || !*home) {
    // Without a home folder there is nowhere to keep the application's
    // writable files; starting would lose every save.
    printf("Warning: No folder for the RAM drive (HOME is not set)\n");
    fflush(stdout);
    return 1;
  }
  char ramFolder[HOST_PATH_SIZE];
  if (homeRamFolder(ramFolder, sizeof ramFolder, home) != 0) {
    printf("Warning: No folder for the RAM drive: HOME plus \"/.zolvane\" is longer than %d "
           "characters, the longest the host can hold (HOME is %s)\n",
           HOST_PATH_SIZE - 1, home);
    fflush(stdout);
    return 1;
  }
  hostMakeDirectory(ramFolder);
  printf("Warning: Using %s for RAM drive\n", ramFolder);
  fflush(stdout);
  return driveMapRam(ramFolder);
}

int hostPrepare(const char* name) {
  if (memoryManagerStart() != 0) return 1;
  if (devicesStart(DEVICES_FIRST_GROUP) != 0) return 1;
  if (ramDriveSetup() != 0) return 1;
  if (name && *name) {
    fileSetAppFolder(name);
    keepAppFolderAFolder(name);
  }
  // The texts the previous module handed over travel with the head of the
  // run queue, the module about to run.
  const RunRequest* next = runQueueHead();
  if (configReadSources(next ? next->prependConfig : nullptr,
                        next ? next->appendConfig : runnerAppendConfig()) == 2) {
    return 1;
  }

  int32_t memRequired = 65536;
  configGetIntFromSections("ruq", "core", "MemRequired", &memRequired);
  if (!configGetRuqBool("SkipFreeRamCheck", 0)) {
    int32_t freeMemory = ruqDeviceGetInt(6);
    if (freeMemory != -1 && freeMemory < memRequired) {
      showInsufficientMemory();
      return 1;
    }
  }

  deviceSettingsRead();
  platformInputSetup();
  errorSettingsRead();
  driveReadExtraDrives();
  surfaceSettingsRead();

  if (devicesStart(DEVICES_ALL & ~SW_MEMORY) != 0) return 1;
  // A game opens the sound output with its first sound; a recording gives
  // every presented frame its sound from the first, so it opens it now.
  if (runnerRecordsSound()) audioOutputEnsure();
  // Without a splash to show the hook would only read the settings and yield,
  // which the load does after every piece anyway.
  if (!core.quitRequest && surfacePixelsAvailable() && splashConfigured()) {
    loader.loadProgress = splashHook;
    splashHook(-1);
  }
  stackSwitchSetup();
  return 0;
}

int hostInit() {
  stateOnceInit(ONCE_LOADER, &loader, sizeof loader);
  if (!platformStarted) {
    platformStarted = 1;
    if (platformStart() != 0) return 1;
  }
  hostConnectMessages();
  int result = hostPrepare(nullptr);
  if (result != 0) showPendingMemoryReport();
  exportTableBuild();
  core.deviceState = DEVICE_STATE_RUNNING;
  return result;
}

void hostStopDevices() {
  core.deviceState = DEVICE_STATE_STOPPING;
  fileRemoveCallbacks();
  if (deviceEnabled(SW_CALLBACKS)) callbacksClearAll();
  devicesStop(DEVICES_ALL);
  exportTableFree();
}

int moduleDiscover(char* buffer) {
  char configured[CONFIG_VALUE_SIZE];
  if (configGetRuqString("gameExecutable", configured) == 0) {
    textCopy(buffer, configured, HOST_PATH_SIZE);
    if (!strchr(fileNamePart(buffer), '.')) {
      strncat(buffer, kModuleExtension, HOST_PATH_SIZE - strlen(buffer) - 1);
    }
    if (fileExists(buffer)) return 0;
    errorMessage(
        "The executable specified in the YVE (%s) could not be found.  Searching data folder for "
        "executable.",
        buffer);
  }

  DiscoveryState state = {buffer, 0};
  if (dataFolderList(visitDataFolderEntry, &state) == 0 && state.found) {
    // Only a regular file can be read as a module; anything else would fail
    // further on without saying why.
    char hostPath[HOST_PATH_SIZE];
    const char* problem = notAModuleFile(buffer, hostPath, sizeof hostPath);
    if (!problem) return 0;
    errorMessage(
        "The executable found in the data folder (%s) is %s, not a module file.\nReplace it with "
        "the game's .ruq module file, or remove it and use the YVE file setting [RUQ] "
        "GameExecutable=x to name the module to load",
        hostPath, problem);
    return 1;
  }

  errorMessage(
      "No executable to load. Place an executable (%s) file in your data directory or use the YVE "
      "file setting [RUQ] GameExecutable=x",
      kModuleExtension);
  return 1;
}

int runLoop() {
  uint8_t lastExit = 0, lastCrash = 0;
  bool firstModule = true;
  // Whether the module tried last could not be loaded: the run then ends
  // with EXIT_LOAD_FAILED unless a module queued after it runs.
  bool lastFailedToLoad = false;

  while (loader.queueCount > 0) {
    if (!firstModule) {
      if (hostPrepare(loader.queue[0].name) != 0) {
        showPendingMemoryReport();
        exportTableBuild();
        core.deviceState = DEVICE_STATE_RUNNING;
        lastExit = 0;
        lastFailedToLoad = false;
        break;
      }
      exportTableBuild();
      core.deviceState = DEVICE_STATE_RUNNING;
    }
    firstModule = false;

    surfaceSetCaption(loader.queue[0].path);
    ModuleDescriptor* module = moduleLoad(loader.queue[0].path);
    if (!module) {
      // A quit asked for while the module loaded is no failure.
      lastFailedToLoad = !moduleLoadWasAborted();
      hostStopDevices();
      runQueuePop();
      continue;
    }
    if (loader.loadProgress) {
      loader.loadProgress(-2);
      loader.loadProgress = nullptr;
    }
    runQueuePop();

    if (devicesStart(SW_MEMORY) != 0) {
      showPendingMemoryReport();
      moduleRelease(module);
      hostStopDevices();
      continue;
    }

    core.previousExitCode = lastExit;
    core.previousCrashMark = lastCrash;
    loader.current = module;
    lastFailedToLoad = false;
    crashLogPrepare();
    // The crash mark stays as it was unless this run crashes; cleared here
    // only to see whether it did.
    const uint8_t carriedCrashMark = core.crashMark;
    core.crashMark = 0;
    const bool markedBefore = memoryInsufficientPending();
    const bool started = moduleRun(module) == 0;
    const bool crashed = core.crashMark != 0;
    if (!crashed) core.crashMark = carriedCrashMark;
    // An allocation that failed while the application ran was the
    // application's to handle: it got a null result or error 8 and went on.
    // Its mark would refuse the module it queued with a report that memory is
    // short. The mark stands only where the failure may be what ended the
    // application: its stack could not be made, or a caught crash ended it.
    if (started && !crashed && !markedBefore) memoryInsufficientClear();
    lastExit = core.exitCode;
    lastCrash = core.crashMark;

    audioOutputClearPostMix();
    crashPendingFlush();
    moduleRelease(module);
    loader.current = nullptr;
    hostStopDevices();
  }

  if (firstModule) hostStopDevices();
  SDL_Quit();
  platformStarted = 0;
  return lastFailedToLoad ? EXIT_LOAD_FAILED : int8_t(lastExit);
}

int runHost() {
  if (runnerStart() != 0) return 1;
  stateOnceInit(ONCE_LOADER, &loader, sizeof loader);
  if (memoryManagerStart() != 0) return 1;
  if (hostInit() != 0) {
    hostStopDevices();
    SDL_Quit();
    memoryManagerStop();
    runnerStop();
    return 1;
  }

  int result = 1;
  char path[HOST_PATH_SIZE];
  if (moduleDiscover(path) == 0) {
    if (runQueuePush(path, nullptr, nullptr, nullptr) == 0) {
      result = runLoop();
    } else if (memoryInsufficientPending()) {
      // The queue's entry could not be made: memory, not the path, is short.
      showPendingMemoryReport();
    } else {
      errorMessage(
          "The module %s cannot be run: its path in the data folder is longer than %d characters, "
          "the longest the host can hold.\nMove the game's folder to a shorter path.",
          path, HOST_PATH_SIZE - 1);
    }
  }
  if (platformStarted) SDL_Quit();
  stateOnceClear(ONCE_LOADER);
  memoryManagerStop();
  stateOnceReset();
  runnerStop();
  return result;
}
