// The crash log: its folder and system information, made before the module
// runs, and the log a report writes with system calls alone.
#include "startup/crash.h"
#include "startup/crash_parts.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include <ruq/debug.h>
#include <ruq/device.h>
#include <ruq/timer.h>

#include "config/config.h"
#include "core/app_calls.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "core/thread_fault.h"
#include "core/thunk.h"
#include "core/timer.h"
#include "diag/format.h"
#include "diag/message.h"
#include "fs/fs.h"
#include "loader/exports.h"
#include "media/video.h"
#include "memory/internal.h"
#include "loader/where.h"
#include "memory/memory.h"

using namespace crash;

namespace {

// The system information; each line is one formatted write of at most 127
// characters.
void logHeadBuild() {
  errorSuspend();
  const int32_t os = ruqDeviceGetInt(0);
  const int32_t version = ruqDeviceGetInt(13);
  const int32_t versionMajor = version == -1 ? 0 : int32_t(uint32_t(version) >> 16);
  const int32_t versionMinor = version == -1 ? 0 : int32_t(uint32_t(version) & 0xFFFF);
  char line[kLogLineSize];
  size_t used = 0;
  logPlace.head[0] = 0;
  auto add = [&used](const char* text) { append(logPlace.head, sizeof logPlace.head, &used, text); };
  add("Zolvane Crashlog\n");
  add("----------------\n\n");
  add("System Information:\n\n");
  add("   Zolvane Version: 4.3.3 [253856] (RUQ ABI v4.25.1)\n");
  formatTextN(line, sizeof line, "   OS             : %s (%d)\n", ruqDeviceGetString(0), int(os));
  add(line);
  formatTextN(line, sizeof line, "   OS Version     : %s (%d.%d)\n", ruqDeviceGetString(13), int(versionMajor),
              int(versionMinor));
  add(line);
  if (os == 2) {
    formatTextN(line, sizeof line, "   Device ID      : %s (%d)\n", ruqDeviceGetString(2), int(ruqDeviceGetInt(2)));
  } else {
    formatTextN(line, sizeof line, "   Device ID      : %s (%#x)\n", ruqDeviceGetString(2),
                unsigned(ruqDeviceGetInt(2)));
  }
  add(line);
  formatTextN(line, sizeof line, "   Device Class   : %s (%d)\n", ruqDeviceGetString(1), int(ruqDeviceGetInt(1)));
  add(line);
  formatTextN(line, sizeof line, "   Phone Number   : %s\n", ruqDeviceGetString(3));
  add(line);
  add("\nCrash Information:\n\n");
  logPlace.headLength = used;
  errorResume();
}

// Short writes are taken up; a write the disk refuses ends the log there.
bool writeAll(int descriptor, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(descriptor, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= size_t(written);
  }
  return true;
}

}  // namespace

namespace crash {

CrashLogPlace logPlace;

// Only system calls and the host's own formatter: nothing here allocates.
void writeCrashLog(const char* text) {
  if (logPlace.folder < 0) return;
  const int savedErrno = errno;
  // Wall-clock milliseconds: the timer's own count starts again with every
  // run of the host, and a later run's log would overwrite an earlier one's.
  int64_t now = ruqTimerGetUTC();
  if (now < 0) now = timerNow();
  // Crashes less than a millisecond apart (a module that crashes at once,
  // queued again and again) take the next free number, never another's log.
  char name[64];
  int log = -1;
  for (int tries = 0; tries < 1000 && log < 0; tries++, now++) {
    formatTextN(name, sizeof name, "crashlog-%lld.txt", static_cast<long long>(now));
    log = openat(logPlace.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (log < 0 && errno != EEXIST) break;
  }
  // The report has been on the console already: a log the disk refuses is
  // lost, and nothing else can be done about it while the application fails.
  if (log >= 0) {
    if (writeAll(log, logPlace.head, logPlace.headLength) && writeAll(log, text, strlen(text)))
      writeAll(log, "\n", 1);
    close(log);
  }
  errno = savedErrno;
}

}  // namespace crash

int crashLogPrepareIn(const char* hostFolder) {
  if (logPlace.folder >= 0) close(logPlace.folder);
  logPlace.folder = hostFolder ? open(hostFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  logHeadBuild();
  return logPlace.folder >= 0 ? 0 : 1;
}

int crashLogPrepare() {
  // Where a drive-less name is written: the RAM drive of this module.
  char path[FILE_HOST_PATH_SIZE];
  char folder[FILE_HOST_PATH_SIZE];
  errorSuspend();
  const int failed = driveHostPath(path, "crashlog-0.txt", 20 /* "w" */, sizeof path, DEV_FILE);
  errorResume();
  if (failed) return crashLogPrepareIn(nullptr);
  pathParent(folder, path);
  return crashLogPrepareIn(folder[0] ? folder : "/");
}
