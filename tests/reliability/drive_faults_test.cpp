// Saves on a drive that fails: the RAM drive's read, write, seek and close
// made to fail at their Nth call, for every N the sequence reaches; then
// every call of the drive, by path or on a file, failing once, twice, or
// from one call on for good. The
// failures are real ones of the real host-folder code: for that one call the
// file's descriptor is swapped for one the kernel refuses (a descriptor of
// the wrong direction, a pipe for a seek, "/dev/full" for a full disk, one
// already closed) or the process's file-size limit stops the write part-way.
// What must hold: every failure reaches the application as a failure with
// an error saying what, and every byte a call reported written is in the
// file afterwards, unless a later call said it was lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <ruq/file.h>

#include "../unit/fs/fixture.h"
#include "fs/internal.h"

namespace {

using fstest::readHost;
using fstest::writeHost;

enum Kind { READ, WRITE, SEEK, CLOSE };
enum Way { REFUSED, DISK_FULL, SHORT_WRITE };

struct Fault {
  Kind kind;
  Way way;
  long at;      // the call of that kind that fails, counted from 1
  long calls;   // calls of that kind so far
  bool fired;
  bool paused;  // the test's own look at the file, not part of the sequence
};

Fault fault;
DriveOps real;

bool due(Kind kind) {
  if (fault.kind != kind || fault.paused) return false;
  return ++fault.calls == fault.at && (fault.fired = true);
}

// Runs `call` with the handle's descriptor swapped for `stand` (closed
// afterwards), the real one put back.
template <typename Call>
auto withDescriptor(void* handle, int stand, Call call) {
  NativeHandle* native = static_cast<NativeHandle*>(handle);
  const int kept = native->descriptor;
  native->descriptor = stand;
  auto result = call();
  native->descriptor = kept;
  close(stand);
  return result;
}

int32_t faultyRead(void* buffer, uint32_t count, void* handle) {
  if (!due(READ)) return real.read(buffer, count, handle);
  return withDescriptor(handle, open("/dev/null", O_WRONLY), [&] { return real.read(buffer, count, handle); });
}

int32_t faultyWrite(const void* buffer, uint32_t count, void* handle) {
  if (!due(WRITE)) return real.write(buffer, count, handle);
  switch (fault.way) {
    case REFUSED:
      return withDescriptor(handle, open("/dev/null", O_RDONLY), [&] { return real.write(buffer, count, handle); });
    case DISK_FULL:
      return withDescriptor(handle, open("/dev/full", O_WRONLY), [&] { return real.write(buffer, count, handle); });
    case SHORT_WRITE: {
      // The file may grow by half of what is asked, then the kernel refuses.
      const int descriptor = static_cast<NativeHandle*>(handle)->descriptor;
      const off_t position = lseek(descriptor, 0, SEEK_CUR);
      const off_t end = lseek(descriptor, 0, SEEK_END);
      lseek(descriptor, position, SEEK_SET);
      const bool appending = (fcntl(descriptor, F_GETFL) & O_APPEND) != 0;
      struct rlimit saved, limit;
      getrlimit(RLIMIT_FSIZE, &saved);
      limit = saved;
      limit.rlim_cur = rlim_t((appending ? end : position) + off_t(count / 2));
      setrlimit(RLIMIT_FSIZE, &limit);
      const int32_t written = real.write(buffer, count, handle);
      setrlimit(RLIMIT_FSIZE, &saved);
      return written;
    }
  }
  return 0;
}

int64_t faultySeek(void* handle, int64_t offset, int32_t origin) {
  if (!due(SEEK)) return real.seek(handle, offset, origin);
  int ends[2];
  if (pipe(ends) != 0) return real.seek(handle, offset, origin);
  close(ends[1]);
  return withDescriptor(handle, ends[0], [&] { return real.seek(handle, offset, origin); });
}

// The descriptor is closed first, so the drive's own close meets one that
// is no longer open, as a close whose deferred write-out failed would.
int32_t faultyClose(void* handle) {
  if (!due(CLOSE)) return real.close(handle);
  close(static_cast<NativeHandle*>(handle)->descriptor);
  return real.close(handle);
}

// ---- Sequences of file calls, as the file tests make them.

enum Op { WRITE_BYTES, READ_BYTES, SEEK_TO, FLUSH, CLOSE_FILE };
struct Step {
  Op op;
  int32_t amount;  // bytes, or the seek offset
  int32_t origin;
};

struct Sequence {
  const char* what;
  const char* mode;
  uint32_t initialSize;  // bytes the file holds before it is opened
  std::vector<Step> steps;
};

const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> table = {
      {"a save written in small pieces", "wb", 0,
       {{WRITE_BYTES, 100}, {WRITE_BYTES, 100}, {WRITE_BYTES, 700}, {WRITE_BYTES, 100}, {WRITE_BYTES, 100},
        {WRITE_BYTES, 300}, {CLOSE_FILE}}},
      {"read, patch, add at the end, patch further in", "r+b", 1000,
       {{READ_BYTES, 20}, {WRITE_BYTES, 5}, {SEEK_TO, 0, 2}, {WRITE_BYTES, 300}, {SEEK_TO, 100, 0},
        {WRITE_BYTES, 600}, {READ_BYTES, 50}, {CLOSE_FILE}}},
      {"appending records", "ab", 700, {{WRITE_BYTES, 50}, {WRITE_BYTES, 700}, {WRITE_BYTES, 50}, {CLOSE_FILE}}},
      {"write, read back, write on, flush", "w+b", 0,
       {{WRITE_BYTES, 10}, {SEEK_TO, 0, 0}, {READ_BYTES, 10}, {WRITE_BYTES, 600}, {FLUSH}, {WRITE_BYTES, 30},
        {SEEK_TO, 0, 1}, {WRITE_BYTES, 200}, {CLOSE_FILE}}},
      {"reading a level file", "rb", 1500,
       {{READ_BYTES, 300}, {READ_BYTES, 300}, {SEEK_TO, 10, 0}, {READ_BYTES, 700}, {SEEK_TO, -100, 2},
        {READ_BYTES, 200}, {CLOSE_FILE}}},
  };
  return table;
}

char patternByte(uint32_t index, uint32_t salt) { return char('A' + (index * 7 + salt) % 26); }

class FailingDrive : public fstest::Drives {
 protected:
  void SetUp() override {
    Drives::SetUp();
    signal(SIGXFSZ, SIG_IGN);
    Drive& ram = fileState.drives[DRIVE_RAM];
    real = ram.ops;
    ram.ops.read = faultyRead;
    ram.ops.write = faultyWrite;
    ram.ops.seek = faultySeek;
    ram.ops.close = faultyClose;
  }
  void TearDown() override {
    fault = {};
    signal(SIGXFSZ, SIG_DFL);
    Drives::TearDown();
  }

  // Runs the sequence with `planned` armed; false when it never reached the
  // planned call. Failures are recorded with gtest.
  bool runOnce(const Sequence& sequence, const Fault& planned) {
    const std::string hostPath = ram + "/save.dat";
    std::string model;
    for (uint32_t i = 0; i < sequence.initialSize; i++) model += patternByte(i, 3);
    writeHost(hostPath, model);
    // The bytes calls reported written, and those since the last call that
    // wrote the file's buffer back successfully.
    std::vector<bool> reported(model.size()), sinceCommit(model.size());
    auto markWritten = [&](uint32_t at, const std::string& bytes) {
      if (model.size() < at + bytes.size()) {
        model.resize(at + bytes.size(), '\0');
        reported.resize(model.size());
        sinceCommit.resize(model.size());
      }
      for (size_t i = 0; i < bytes.size(); i++) {
        model[at + i] = bytes[i];
        reported[at + i] = true;
        sinceCommit[at + i] = true;
      }
    };
    auto committed = [&] { std::fill(sinceCommit.begin(), sinceCommit.end(), false); };
    const bool appending = sequence.mode[0] == 'a';
    if (sequence.mode[0] == 'w') {
      model.clear();
      reported.clear();
      sinceCommit.clear();
    }

    ruqFile* file = ruqFileOpen("ram://save.dat", sequence.mode);
    EXPECT_NE(file, nullptr) << ruqFileGetError();
    if (!file) return false;
    fault = planned;
    uint32_t position = appending ? uint32_t(model.size()) : 0;
    bool failed = false;   // the application was told of a failure
    bool lostAtClose = false;
    for (size_t index = 0; index < sequence.steps.size(); index++) {
      const Step& step = sequence.steps[index];
      SCOPED_TRACE("step " + std::to_string(index + 1));
      // After a failure the game gives up on the file and closes it.
      if (failed && step.op != CLOSE_FILE) continue;
      switch (step.op) {
        case WRITE_BYTES: {
          std::string bytes;
          for (int32_t i = 0; i < step.amount; i++) bytes += patternByte(uint32_t(i) + uint32_t(index) * 13, 11);
          const uint32_t put = ruqFileWrite(bytes.data(), 1, uint32_t(bytes.size()), file);
          if (appending) position = uint32_t(model.size());
          markWritten(position, bytes.substr(0, put));
          position += put;
          if (put < bytes.size()) {
            failed = true;
            EXPECT_EQ(ruqFileGetError(), ERR_FILE_WRITE) << "a write that stopped short";
          }
          break;
        }
        case READ_BYTES: {
          std::string got(size_t(step.amount), '\0');
          const uint32_t count = ruqFileRead(&got[0], 1, uint32_t(step.amount), file);
          got.resize(count);
          const uint32_t available = position < model.size() ? uint32_t(model.size()) - position : 0;
          EXPECT_EQ(got, model.substr(position, count)) << "bytes a read delivered";
          position += count;
          if (count < uint32_t(step.amount)) {
            const int32_t error = ruqFileGetError();
            if (count < available) {
              failed = true;
              EXPECT_NE(error, ERR_NONE) << "a read that failed without an error";
              EXPECT_NE(error, ERR_FILE_EOF) << "a failed read taken for the end of the file";
            } else {
              EXPECT_EQ(error, ERR_FILE_EOF);
            }
          }
          break;
        }
        case SEEK_TO: {
          const int32_t result = ruqFileSeek(file, step.amount, step.origin);
          if (result != 0) {
            failed = true;
            const int32_t error = ruqFileGetError();
            EXPECT_TRUE(error == ERR_DATA || error == ERR_FILE_WRITE) << "a failed seek gave error " << error;
          } else {
            committed();
            const int64_t base = step.origin == 0 ? 0 : step.origin == 1 ? int64_t(position) : int64_t(model.size());
            position = uint32_t(base + step.amount);
            fault.paused = true;
            EXPECT_EQ(ruqFileTell(file), int32_t(position));
            fault.paused = false;
          }
          break;
        }
        case FLUSH:
          if (ruqFileFlush(file) != 0) {
            failed = true;
            EXPECT_NE(ruqFileGetError(), ERR_NONE) << "a failed flush without an error";
          } else {
            committed();
          }
          break;
        case CLOSE_FILE:
          if (ruqFileClose(file) != 0) {
            lostAtClose = true;
            EXPECT_EQ(ruqFileGetError(), ERR_FILE_WRITE);
          } else {
            committed();
          }
          file = nullptr;
          break;
      }
      // A failure the drive met inside a call that still succeeded is fine
      // only if nothing was lost, which the read-back below decides.
    }
    const bool fired = fault.fired;
    fault = {};
    if (file) ruqFileClose(file);

    const std::string onDisk = readHost(hostPath);
    for (size_t i = 0; i < model.size(); i++) {
      if (!reported[i] || (lostAtClose && sinceCommit[i])) continue;
      if (i >= onDisk.size() || onDisk[i] != model[i]) {
        ADD_FAILURE() << "byte " << i << " was reported written but the file " << (i >= onDisk.size() ? "ends before it" : "holds another");
        break;
      }
    }
    if (!failed && !lostAtClose) {
      EXPECT_EQ(onDisk, model) << "no failure was reported, so the file is as written";
    }
    return planned.at == 0 || fired;
  }
};

TEST_F(FailingDrive, EveryCallOfEverySequenceFailingInTurn) {
  struct Plan {
    const char* what;
    Kind kind;
    Way way;
  } plans[] = {
      {"read refused", READ, REFUSED},         {"write refused", WRITE, REFUSED},
      {"disk full", WRITE, DISK_FULL},         {"short write", WRITE, SHORT_WRITE},
      {"seek refused", SEEK, REFUSED}, {"close failing", CLOSE, REFUSED},
  };
  for (const Sequence& sequence : sequences()) {
    SCOPED_TRACE(sequence.what);
    ASSERT_TRUE(runOnce(sequence, Fault{READ, REFUSED, 0, 0, false, false}));  // the sequence as it runs without faults
    int reached = 0;
    for (const Plan& plan : plans) {
      SCOPED_TRACE(plan.what);
      for (long at = 1;; at++) {
        SCOPED_TRACE("call " + std::to_string(at));
        if (!runOnce(sequence, Fault{plan.kind, plan.way, at, 0, false, false})) break;
        reached++;
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(reached, 0) << "no call of the sequence was made to fail";
  }
}

// ---- Every call of the drive: a save as a game makes it, over a drive
// whose calls fail one or two at a time, or all of them from one on (the
// card taken out). The failures are real: for a call by path the drive's
// folder is moved away while it runs (the kernel finds nothing there), for
// a call on an open file its descriptor is swapped as above.

struct CallFaults {
  std::vector<long> failing;  // drive calls (counted from 1, every kind) that fail
  long goneFrom = 0;          // from this call on every call fails; 0 never
  long calls = 0;
  int fired = 0;
  bool gone = false;
};

CallFaults calls;
DriveOps realOps;
std::string driveFolder;  // the RAM drive's folder, and where it is moved to
std::string awayFolder;

bool callFails() {
  const long call = ++calls.calls;
  if (calls.goneFrom != 0 && call >= calls.goneFrom) {
    calls.fired++;
    return true;
  }
  for (long failing : calls.failing) {
    if (failing == call) {
      calls.fired++;
      return true;
    }
  }
  return false;
}

void moveFolder(bool away) {
  const std::string& from = away ? driveFolder : awayFolder;
  const std::string& to = away ? awayFolder : driveFolder;
  if (rename(from.c_str(), to.c_str()) != 0) ADD_FAILURE() << "cannot move " << from << " to " << to;
}

// A call by path: when it fails, the folder is away while it runs (and
// stays away once the drive is gone).
template <typename Call>
auto byPath(Call call) {
  if (!callFails()) return call();
  const bool stays = calls.goneFrom != 0;
  if (!calls.gone) moveFolder(true);
  calls.gone = stays;
  auto result = call();
  if (!stays) moveFolder(false);
  return result;
}

// A call on an open file: when it fails, the descriptor is one the kernel
// refuses for it.
template <typename Call>
auto onHandle(void* handle, int flags, Call call) {
  if (!callFails()) return call();
  return withDescriptor(handle, open("/dev/null", flags), call);
}

void* anyOpen(const char* path, const char* mode, int32_t code) {
  return byPath([&] { return realOps.open(path, mode, code); });
}
int32_t anyRemove(const char* path) {
  return byPath([&] { return realOps.remove(path); });
}
int32_t anyMakeDirectory(const char* path) {
  return byPath([&] { return realOps.makeDirectory(path); });
}
int32_t anyIsDirectory(const char* path) {
  return byPath([&] { return realOps.isDirectory(path); });
}
int32_t anyIsFile(const char* path) {
  return byPath([&] { return realOps.isFile(path); });
}
int32_t anyTruncate(const char* path, int64_t size) {
  return byPath([&] { return realOps.truncate(path, size); });
}
int64_t anyModifiedTime(const char* path) {
  return byPath([&] { return realOps.modifiedTime(path); });
}
int64_t anyFileSize(const char* path) {
  return byPath([&] { return realOps.fileSize(path); });
}
int32_t anyRename(const char* from, const char* to) {
  return byPath([&] { return realOps.rename(from, to); });
}
int32_t anyRead(void* buffer, uint32_t count, void* handle) {
  return onHandle(handle, O_WRONLY, [&] { return realOps.read(buffer, count, handle); });
}
int32_t anyWrite(const void* buffer, uint32_t count, void* handle) {
  return onHandle(handle, O_RDONLY, [&] { return realOps.write(buffer, count, handle); });
}
int64_t anySeek(void* handle, int64_t offset, int32_t origin) {
  if (!callFails()) return realOps.seek(handle, offset, origin);
  int ends[2];
  if (pipe(ends) != 0) return realOps.seek(handle, offset, origin);
  close(ends[1]);
  return withDescriptor(handle, ends[0], [&] { return realOps.seek(handle, offset, origin); });
}
int32_t anyClose(void* handle) {
  if (callFails()) close(static_cast<NativeHandle*>(handle)->descriptor);
  return realOps.close(handle);
}

class DriveCalls : public fstest::Drives {
 protected:
  void SetUp() override {
    Drives::SetUp();
    driveFolder = ram;
    awayFolder = scratch + "/away";
    Drive& drive = fileState.drives[DRIVE_RAM];
    realOps = drive.ops;
    drive.ops.open = anyOpen;
    drive.ops.remove = anyRemove;
    drive.ops.makeDirectory = anyMakeDirectory;
    drive.ops.isDirectory = anyIsDirectory;
    drive.ops.isFile = anyIsFile;
    drive.ops.truncate = anyTruncate;
    drive.ops.modifiedTime = anyModifiedTime;
    drive.ops.fileSize = anyFileSize;
    drive.ops.rename = anyRename;
    drive.ops.read = anyRead;
    drive.ops.write = anyWrite;
    drive.ops.seek = anySeek;
    drive.ops.close = anyClose;
  }
  void TearDown() override {
    calls = {};
    Drives::TearDown();
  }

  static std::string content(char salt) {
    std::string bytes(2500, 0);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = patternByte(uint32_t(i), uint32_t(salt));
    return bytes;
  }

  // An API call that failed must say why.
  static bool refused(bool failed, const char* what) {
    if (!failed) return false;
    const int32_t error = ruqFileGetError();
    EXPECT_NE(error, ERR_NONE) << what << " failed without an error";
    return true;
  }

  // What the host folder holds under saves/, wherever the drive's folder is
  // now: a call that reported success must have done its work.
  static std::string onHost(const char* name) {
    return readHost((calls.gone ? awayFolder : driveFolder) + "/saves/" + name);
  }
  static bool folderOnHost() { return fstest::existsHost((calls.gone ? awayFolder : driveFolder) + "/saves"); }

  // The save: the folder made if missing, the new state written to a
  // temporary file with a trailer cut off again, its size and time checked,
  // the old save deleted and the temporary file renamed, the save read back.
  // True when every call succeeded.
  static bool save(const std::string& bytes) {
    if (ruqFileGetFileInt("ram://saves", RUQ_FILE_IS_DIRECTORY) != 1) {
      if (refused(ruqFileMakeDirectory("ram://saves") != 0, "making the folder")) return false;
      EXPECT_TRUE(folderOnHost()) << "a folder made without being there";
    }
    ruqFile* file = ruqFileOpen("ram://saves/slot.tmp", "wb");
    if (refused(file == nullptr, "opening")) return false;
    bool written = ruqFileWrite(bytes.data(), 1, 1000, file) == 1000 &&
                   ruqFileWrite(bytes.data() + 1000, 1, uint32_t(bytes.size() - 1000), file) == bytes.size() - 1000 &&
                   ruqFileWrite("TRAILER", 1, 7, file) == 7;
    if (refused(!written, "writing")) {
      ruqFileClose(file);
      return false;
    }
    if (refused(ruqFileClose(file) != 0, "closing")) return false;
    EXPECT_TRUE(onHost("slot.tmp") == bytes + "TRAILER") << "a close that lost what was written";
    if (refused(ruqFileTruncate("ram://saves/slot.tmp", int32_t(bytes.size())) != 0, "truncating")) return false;
    EXPECT_TRUE(onHost("slot.tmp") == bytes) << "a truncation reported but not made";
    if (refused(ruqFileGetFileInt("ram://saves/slot.tmp", RUQ_FILE_SIZE) != int64_t(bytes.size()), "the size")) {
      return false;
    }
    // The time has no error of its own: -1 is the answer that says it failed.
    if (ruqFileGetLastWriteTime("ram://saves/slot.tmp") <= 0) return false;
    // The last save is kept aside until the new one has its name.
    if (ruqFileCheckExists("ram://saves/slot.sav")) {
      if (ruqFileCheckExists("ram://saves/slot.bak")) {
        if (refused(ruqFileDelete("ram://saves/slot.bak") != 0, "deleting the older save")) return false;
        EXPECT_TRUE(onHost("slot.bak") == "<missing>") << "a deletion reported but not made";
      }
      if (refused(ruqFileRename("ram://saves/slot.sav", "ram://saves/slot.bak") != 0, "keeping the last save")) {
        return false;
      }
      EXPECT_TRUE(onHost("slot.sav") == "<missing>") << "a rename reported but not made";
    }
    if (refused(ruqFileRename("ram://saves/slot.tmp", "ram://saves/slot.sav") != 0, "renaming")) return false;
    EXPECT_TRUE(onHost("slot.sav") == bytes) << "a rename reported but not made";
    file = ruqFileOpen("ram://saves/slot.sav", "rb");
    if (refused(file == nullptr, "opening to read back")) return false;
    std::string back(bytes.size() + 10, 0);
    const uint32_t got = ruqFileRead(&back[0], 1, uint32_t(back.size()), file);
    const int32_t error = ruqFileGetError();
    ruqFileClose(file);
    back.resize(got);
    if (got == bytes.size() && error == ERR_FILE_EOF) {
      EXPECT_EQ(back, bytes) << "the save read back";
      return back == bytes;
    }
    EXPECT_LT(got, bytes.size()) << "the save read back is longer than written";
    EXPECT_NE(error, ERR_NONE) << "reading back stopped short without an error";
    EXPECT_NE(error, ERR_FILE_EOF) << "a failed read taken for the end of the file";
    return false;
  }

  // The save tried twice, as a game tries once more, with `planned`; then
  // the drive back, what is on it checked, and the save once more without
  // faults. False when the plan was not reached.
  bool run(bool oldSave, const CallFaults& planned) {
    const std::string before = content('o'), after = content('n');
    if (oldSave) {
      fstest::makeHostDirectory(ram + "/saves");
      writeHost(ram + "/saves/slot.sav", before);
    }
    calls = planned;
    bool saved = save(after);
    if (!saved) saved = save(after);
    const CallFaults seen = calls;
    if (calls.gone) moveFolder(false);
    calls = {};

    const std::string slot = readHost(ram + "/saves/slot.sav"), spare = readHost(ram + "/saves/slot.tmp"),
                      kept = readHost(ram + "/saves/slot.bak");
    if (saved) {
      EXPECT_EQ(slot, after) << "the save succeeded, so it holds the new state";
    } else if (oldSave) {
      // Whatever failed, one of the two states is whole in one of the files.
      const bool whole = slot == after || spare == after || slot == before || kept == before;
      EXPECT_TRUE(whole) << "a failed save left neither state whole: " << slot.size() << " bytes in the save, "
                         << spare.size() << " in the new one, " << kept.size() << " in the last one";
    }
    EXPECT_TRUE(save(after)) << "the same save, the drive back, failed";
    EXPECT_EQ(readHost(ram + "/saves/slot.sav"), after);
    fstest::removeTree(ram + "/saves");
    return planned.goneFrom != 0 ? seen.fired > 0 : seen.fired == int(planned.failing.size());
  }
};

TEST_F(DriveCalls, EveryCallOneOrTwoAtATimeOrAllFromOneOn) {
  for (bool oldSave : {false, true}) {
    SCOPED_TRACE(oldSave ? "saving over the last save" : "the first save");
    ASSERT_TRUE(run(oldSave, CallFaults{}));
    calls = {};
    // The calls a clean save makes, counted by a run with none failing.
    if (oldSave) {
      fstest::makeHostDirectory(ram + "/saves");
      writeHost(ram + "/saves/slot.sav", content('o'));
    }
    CallFaults counting;
    counting.failing = {1 << 30};
    calls = counting;
    ASSERT_TRUE(save(content('n')));
    const long clean = calls.calls;
    calls = {};
    fstest::removeTree(ram + "/saves");
    ASSERT_GT(clean, 10) << "the save made too few drive calls to be a test";

    struct Way {
      const char* what;
      CallFaults (*plan)(long first, long second);
      bool pairs;
    } ways[] = {
        {"one call failing", [](long first, long) { return CallFaults{{first}}; }, false},
        {"two calls failing", [](long first, long second) { return CallFaults{{first, second}}; }, true},
        {"the drive gone from one call on", [](long first, long) {
           CallFaults gone;
           gone.goneFrom = first;
           return gone;
         }, false},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.what);
      long runs = 0;
      for (long first = 1; first <= clean; first++) {
        for (long second = first + 1; second <= (way.pairs ? 2 * clean : first + 1); second++) {
          SCOPED_TRACE("calls " + std::to_string(first) + (way.pairs ? " and " + std::to_string(second) : ""));
          if (!run(oldSave, way.plan(first, second))) {
            EXPECT_TRUE(way.pairs) << "the planned call was not reached";
            break;
          }
          runs++;
          if (HasFailure()) return;
        }
      }
      // The counts the README gives.
      printf("%-26s %-32s %3ld drive calls, %4ld runs\n", oldSave ? "saving over the last save" : "the first save",
             way.what, clean, runs);
    }
  }
}

}  // namespace
