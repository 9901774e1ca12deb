#include "loader/watchdog.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "config/config.h"
#include "core/app_calls.h"
#include "core/state.h"
#include "core/yield.h"
#include "loader/where.h"

namespace {

constexpr int32_t DEFAULT_SECONDS = 5;
// How often the thread looks at the yields.
constexpr long TICK_MS = 200;
// Sent to the main thread to sample where the application is; nothing else
// of the host uses it.
constexpr int SAMPLE_SIGNAL = SIGURG;

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wake;
bool handlerInstalled;
bool threadStarted;
pthread_t mainThread;

// Until the application first yields there is no thread: a one-shot timer
// signals the main thread when it has run the whole time without a yield.
// The thread is started by the first yield; most applications never stall,
// and a thread made at every start is a noticeable part of a short run
// (under an emulator above all).
timer_t firstYieldTimer;
bool timerMade;
// Main thread only (the handler runs there too).
volatile sig_atomic_t timerReported;

// Under `lock`, set by the main thread.
bool armed;
int32_t seconds;
bool endWanted;
uint32_t armCount;

// Read by the signal handler: set by the thread before it signals.
volatile sig_atomic_t handlerArmed;
volatile sig_atomic_t reportPending;
volatile sig_atomic_t endPending;
volatile sig_atomic_t reportSeconds;

char line[1024];

int64_t monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void appendText(size_t* used, const char* text) {
  while (*text && *used + 1 < sizeof line) line[(*used)++] = *text++;
  line[*used] = 0;
}

void writeAll(const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(STDOUT_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= size_t(written);
  }
}

// On the main thread, interrupted wherever the application was. Only what a
// signal handler may do: the lines are built in a static buffer and written
// with write(2); the host flushes its own console output line by line.
void timerIn(long ms) {
  itimerspec when = {};
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = (ms % 1000) * 1000000L;
  timer_settime(firstYieldTimer, 0, &when, nullptr);
}

void sampleHandler(int, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (!handlerArmed || !applicationRunning()) {
    errno = savedErrno;
    return;
  }
  // The timer's signal: no yield since the arm, or the thread would run.
  const bool fromTimer = info && info->si_code == SI_TIMER;
  if (fromTimer) {
    // As the thread does: a host function at work is left to finish, and
    // the sample is taken again a tick later.
    if (threadStarted || __atomic_load_n(&core.currentFunction, __ATOMIC_RELAXED) != nullptr ||
        yieldActivity.depth > 0) {
      if (!threadStarted) timerIn(TICK_MS);
      errno = savedErrno;
      return;
    }
    if (!timerReported) {
      timerReported = 1;
      reportSeconds = seconds;
      reportPending = 1;
      endPending = endWanted ? 1 : 0;
    } else if (!endPending) {
      errno = savedErrno;
      return;
    }
  }
  WhereChain chain;
  moduleWhereFromContext(context, &chain);
  if (reportPending) {
    reportPending = 0;
    size_t used = 0;
    line[0] = 0;
    char number[12];
    int value = reportSeconds, length = 0;
    char reversed[12];
    do {
      reversed[length++] = char('0' + value % 10);
      value /= 10;
    } while (value > 0);
    for (int i = 0; i < length; i++) number[i] = reversed[length - 1 - i];
    number[length] = 0;
    appendText(&used, "The application has not yielded for ");
    appendText(&used, number);
    appendText(&used, reportSeconds == 1 ? " second" : " seconds");
    appendText(&used,
               ": nothing of the host (input, timers, callbacks, the platform's requests) runs "
               "until it calls ruqDeviceYield. [RUQ] YieldWatchdog sets the time, 0 turns this off.\n");
    if (chain.location)
      moduleWhereLinesAppend(line, sizeof line, &used, chain);
    else
      appendText(&used, "It is in the host, outside the module's code.\n");
    writeAll(line, used);
  }
  // Ended only inside its own code: a host function cut short would leave
  // the host's state half-changed.
  if (endPending && chain.location && !chain.hostCall) {
    endPending = 0;
    handlerArmed = 0;
    static const char ending[] = "The watchdog ends the application ([RUQ] YieldWatchdogEnd).\n";
    writeAll(ending, sizeof ending - 1);
    core.exitCode = uint8_t(WATCHDOG_EXIT_CODE);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SAMPLE_SIGNAL);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    applicationEnd();
  }
  // Until the application is ended, it is sampled again each tick.
  if (fromTimer && endPending) timerIn(TICK_MS);
  errno = savedErrno;
}

void* watchdogThread(void*) {
  uint32_t watchedArm = 0;
  uint32_t lastSequence = 0;
  int64_t lastChange = 0;
  bool reported = false;
  pthread_mutex_lock(&lock);
  for (;;) {
    if (!armed) {
      pthread_cond_wait(&wake, &lock);
      continue;
    }
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += TICK_MS * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec++;
      until.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&wake, &lock, &until);
    if (!armed) continue;

    const int64_t now = monotonicMs();
    const uint32_t sequence = __atomic_load_n(&yieldActivity.sequence, __ATOMIC_RELAXED);
    const uint32_t depth = __atomic_load_n(&yieldActivity.depth, __ATOMIC_RELAXED);
    // A yield in progress (a wait, a pause) is not a stall.
    if (watchedArm != armCount || sequence != lastSequence || depth > 0) {
      watchedArm = armCount;
      lastSequence = sequence;
      lastChange = now;
      reported = false;
      endPending = 0;
      continue;
    }
    if (now - lastChange < int64_t(seconds) * 1000) continue;
    // A host function at work is left to finish: a signal would cut its
    // system calls short.
    if (__atomic_load_n(&core.currentFunction, __ATOMIC_RELAXED) != nullptr) continue;
    if (reported && !endPending) continue;
    if (!reported) {
      reported = true;
      reportSeconds = seconds;
      reportPending = 1;
      endPending = endWanted ? 1 : 0;
    }
    // Until the application is ended, each tick samples it again: the
    // first sample may find it inside a host function.
    pthread_kill(mainThread, SAMPLE_SIGNAL);
  }
  return nullptr;
}

// The handler, the condition and, once, the timer: false when the signal
// cannot be taken (nothing is watched then).
bool installHandler() {
  if (handlerInstalled) return true;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = sampleHandler;
  // On the crash handler's own stack, when there is one: the application's
  // stack may be nearly full, and the end of the application leaves it.
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SAMPLE_SIGNAL, &action, nullptr) != 0) return false;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&wake, &attributes);
  pthread_condattr_destroy(&attributes);
  mainThread = pthread_self();
  sigevent event;
  memset(&event, 0, sizeof event);
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SAMPLE_SIGNAL;
  event._sigev_un._tid = gettid();  // sigev_notify_thread_id, which this glibc does not name
  timerMade = timer_create(CLOCK_MONOTONIC, &event, &firstYieldTimer) == 0;
  handlerInstalled = true;
  return true;
}

bool startThread() {
  // The thread takes no signal meant for the main thread.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  const bool started = pthread_create(&thread, nullptr, watchdogThread, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (started) pthread_detach(thread);
  return started;
}

// At the application's first yield: the thread takes over from the timer.
void firstYield() {
  yieldWatcher = nullptr;
  pthread_mutex_lock(&lock);
  if (timerMade) timerIn(0);
  if (armed && !threadStarted) threadStarted = startThread();
  if (threadStarted) pthread_cond_signal(&wake);
  pthread_mutex_unlock(&lock);
}

}  // namespace

void watchdogArm() {
  const int32_t setting = configGetRuqInt("YieldWatchdog", DEFAULT_SECONDS);
  const bool end = configGetRuqBool("YieldWatchdogEnd", 0) != 0;
  // An application ended inside a yield (a crash or an exit in a callback)
  // never left it.
  __atomic_store_n(&yieldActivity.depth, uint32_t(0), __ATOMIC_RELAXED);
  if (setting <= 0 || !core.handleCpuExceptions) return;
  pthread_mutex_lock(&lock);
  // Without the timer the thread watches from the start, as it must.
  if (installHandler() && !threadStarted && !timerMade) threadStarted = startThread();
  if (handlerInstalled && (threadStarted || timerMade)) {
    armed = true;
    seconds = setting;
    endWanted = end;
    armCount++;
    timerReported = 0;
    handlerArmed = 1;
    if (threadStarted) {
      pthread_cond_signal(&wake);
    } else {
      yieldWatcher = firstYield;
      timerIn(long(setting) * 1000);
    }
  }
  pthread_mutex_unlock(&lock);
}

void watchdogDisarm() {
  if (!handlerInstalled) return;
  pthread_mutex_lock(&lock);
  armed = false;
  handlerArmed = 0;
  yieldWatcher = nullptr;
  if (timerMade) timerIn(0);
  pthread_mutex_unlock(&lock);
}
