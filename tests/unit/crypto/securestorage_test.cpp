#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <ruq/file.h>
#include <ruq/securestorage.h>

#include "core/error.h"
#include "fixture.h"

namespace {

using fstest::existsHost;
using fstest::readHost;
using fstest::writeHost;

// RFC 1950, written out here rather than taken from zlib.
uint32_t adler32Of(const std::string& data) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::string littleEndian(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; i++) bytes += char(value >> (8 * i));
  return bytes;
}

std::string storedFile(const std::string& data) { return littleEndian(adler32Of(data)) + data; }

std::string pattern(size_t size, unsigned seed) {
  std::string data(size, 0);
  for (size_t i = 0; i < size; i++) data[i] = char((i * 131 + seed * 7 + i / 251) & 0xFF);
  return data;
}

class SecureStorage : public fstest::Drives {
 protected:
  std::string storePath() const { return ram + "/appdata.qot"; }
  // Where this process writes a block before it takes the store's place.
  std::string pendingPath() const { return ram + "/appdata.qot." + std::to_string(getpid()) + ".tmp"; }

  int32_t put(const std::string& data) {
    return ruqSecureStoragePut(data.data(), uint32_t(data.size()));
  }

  // The block read back with `size`, or "<error N>".
  std::string get(size_t size) {
    std::vector<char> buffer(size + 1);
    if (ruqSecureStorageGet(buffer.data(), uint32_t(size)) != 0) {
      return "<error " + std::to_string(ruqSecureStorageGetError()) + ">";
    }
    return std::string(buffer.data(), size);
  }

  // The error of the last failing call, with its severity checked.
  int32_t failure() {
    EXPECT_EQ(errorSeverity(DEV_SECURE_STORAGE), SEV_FAILURE);
    return ruqSecureStorageGetError();
  }
};

std::string errorText(int32_t code) { return "<error " + std::to_string(code) + ">"; }

TEST_F(SecureStorage, StoredBlockReadsBackAndHasItsFormat) {
  for (size_t size : {size_t(1), size_t(10), size_t(4096), size_t(65531)}) {
    SCOPED_TRACE(size);
    const std::string data = pattern(size, unsigned(size));
    ASSERT_EQ(put(data), 0);
    EXPECT_EQ(readHost(storePath()), storedFile(data));
    EXPECT_EQ(get(size), data);
  }
  // Nothing of the way it was written stays beside it.
  EXPECT_FALSE(existsHost(pendingPath()));
  EXPECT_EQ(errorPeek(DEV_FILE, nullptr), 0);
}

TEST_F(SecureStorage, ReadWithAnotherSize) {
  const std::string data = "0123456789";
  ASSERT_EQ(put(data), 0);
  EXPECT_EQ(get(8), errorText(ERR_SECURE_SIZE));
  EXPECT_EQ(get(11), errorText(ERR_SECURE_CHECKSUM));
  EXPECT_EQ(get(10), data);
}

TEST_F(SecureStorage, RefusedArguments) {
  char buffer[16] = "kept";
  ASSERT_EQ(put("stored"), 0);
  struct Case {
    const char* what;
    int32_t result;
  } cases[] = {
      {"put of size 0", ruqSecureStoragePut(buffer, 0)},
      {"put of 65532 bytes", ruqSecureStoragePut(std::string(65532, 'x').data(), 65532)},
      {"get into null", ruqSecureStorageGet(nullptr, 6)},
      {"get of size 0", ruqSecureStorageGet(buffer, 0)},
      {"get of 65532 bytes", ruqSecureStorageGet(std::vector<char>(65532).data(), 65532)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, 1);
  }
  // Each call left ERR_PARAM; the last one is what GetError reads.
  EXPECT_EQ(failure(), ERR_PARAM);
  EXPECT_EQ(ruqSecureStoragePut(buffer, 0), 1);
  EXPECT_EQ(failure(), ERR_PARAM);
  EXPECT_EQ(ruqSecureStoragePut(std::string(65532, 'x').data(), 65532), 1);
  EXPECT_EQ(failure(), ERR_PARAM);
  EXPECT_STREQ(buffer, "kept");
  EXPECT_EQ(get(6), "stored");
}

TEST_F(SecureStorage, NothingStoredAndDeleting) {
  EXPECT_EQ(get(4), errorText(ERR_NOT_FOUND));
  EXPECT_EQ(ruqSecureStoragePut(nullptr, 0), 0);
  EXPECT_EQ(ruqSecureStorageGetError(), ERR_NONE);

  ASSERT_EQ(put("abcd"), 0);
  // A pending file left by a run of the same id that died mid-write is
  // removed as well.
  writeHost(pendingPath(), "half a bl");
  EXPECT_EQ(ruqSecureStoragePut(nullptr, 4), 0);
  EXPECT_FALSE(existsHost(storePath()));
  EXPECT_FALSE(existsHost(pendingPath()));
  EXPECT_EQ(get(4), errorText(ERR_NOT_FOUND));
  EXPECT_EQ(errorSeverity(DEV_SECURE_STORAGE), SEV_FAILURE);
}

TEST_F(SecureStorage, EveryChangedByteIsFound) {
  const std::string data = "ten bytes!";
  ASSERT_EQ(put(data), 0);
  const std::string good = readHost(storePath());
  for (size_t position = 0; position < good.size(); position++) {
    for (int flip : {0x01, 0x80}) {
      std::string damaged = good;
      damaged[position] = char(damaged[position] ^ flip);
      writeHost(storePath(), damaged);
      EXPECT_EQ(get(data.size()), errorText(ERR_SECURE_CHECKSUM)) << "byte " << position;
    }
  }
  // Cut short, down to nothing.
  for (size_t length : {size_t(13), size_t(4), size_t(2), size_t(0)}) {
    writeHost(storePath(), good.substr(0, length));
    EXPECT_EQ(get(data.size()), errorText(ERR_SECURE_CHECKSUM)) << length << " bytes";
  }
  writeHost(storePath(), good);
  EXPECT_EQ(get(data.size()), data);
}

TEST_F(SecureStorage, ReadFromRomWrittenToRam) {
  const std::string shipped = "shipped with the game";
  writeHost(rom + "/appdata.qot", storedFile(shipped));
  EXPECT_EQ(get(shipped.size()), shipped);
  ASSERT_EQ(put("saved"), 0);
  EXPECT_EQ(readHost(rom + "/appdata.qot"), storedFile(shipped));
  EXPECT_EQ(readHost(storePath()), storedFile("saved"));
  EXPECT_EQ(get(5), "saved");
}

// A write that fails half-way: the process may write files of 20 bytes at
// most, so the block's write stops with EFBIG (SIGXFSZ ignored), as it
// would on a full disk.
TEST_F(SecureStorage, FailedWriteKeepsTheStoredBlock) {
  ASSERT_EQ(put("the old block"), 0);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int32_t result = put("a new block that does not fit");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(failure(), ERR_DATA);
  EXPECT_EQ(readHost(storePath()), storedFile("the old block"));
  EXPECT_EQ(get(13), "the old block");
  EXPECT_FALSE(existsHost(pendingPath()));
  // The File device's own reports stay out of the application's view.
  EXPECT_EQ(errorPeek(DEV_FILE, nullptr), 0);
}

// Whatever a dead run of the same process id left under the pending name,
// a half block or a link to elsewhere, is replaced, never written through.
TEST_F(SecureStorage, LeftoverPendingFileIsReplaced) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to /dev/full" : "half a block");
    if (link) {
      ASSERT_EQ(symlink("/dev/full", pendingPath().c_str()), 0);
    } else {
      writeHost(pendingPath(), "half a bl");
    }
    ASSERT_EQ(put("the new block"), 0);
    EXPECT_EQ(get(13), "the new block");
    EXPECT_FALSE(existsHost(pendingPath()));
  }
}

TEST_F(SecureStorage, FailedDeleteIsReported) {
  writeHost(rom + "/appdata.qot", storedFile("read only"));
  EXPECT_EQ(ruqSecureStoragePut(nullptr, 0), 1);
  EXPECT_EQ(failure(), ERR_DATA);
  EXPECT_EQ(get(9), "read only");
}

// A process killed at random points while it stores blocks, over and over:
// afterwards the store holds one complete block, the one before the kill or
// the one being written, never a damaged one and never none.
TEST_F(SecureStorage, KilledWritersLeaveOldOrNewBlock) {
  const std::string blocks[2] = {pattern(20000, 1), pattern(40000, 2)};
  ASSERT_EQ(put(blocks[0]), 0);
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
  constexpr int kKills = 1000;
  for (int kill = 0; kill < kKills; kill++) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(ready[0]);
      if (write(ready[1], "r", 1) != 1) _exit(2);
      // Bounded, in case the kill never comes.
      for (int i = 0; i < 100000; i++) {
        if (ruqSecureStoragePut(blocks[(i + 1) % 2].data(), uint32_t(blocks[(i + 1) % 2].size())) != 0) {
          _exit(3);
        }
      }
      _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(useconds_t(delayMicroseconds(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the writer failed on its own, status " << status;

    const std::string small = get(blocks[0].size());
    const std::string large = small == blocks[0] ? "" : get(blocks[1].size());
    ASSERT_TRUE(small == blocks[0] || large == blocks[1])
        << "after kill " << kill << ": neither block (" << small.substr(0, 20) << ", "
        << large.substr(0, 20) << "), file of " << readHost(storePath()).size() << " bytes";
  }
}

}  // namespace
