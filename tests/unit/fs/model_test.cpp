// Several files read and written through the one shared buffer in a random
// interleaving, checked against a model of each file after every step:
// whatever was written must be what is read, and each file that does not
// hold the buffer must already be complete on disk.
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "fs/internal.h"

namespace {

using fstest::readHost;
using fstest::writeHost;

// What one file must hold and where its position must be, kept beside the open handle. write(),
// read() and seek() move both by the same step, and check() compares them.
struct ModelFile {
  std::string name;
  const char* reopenMode;
  bool append;
  std::string content;
  size_t position = 0;
  bool atEnd = false;  // a short read happened since the last seek
  ruqFile* file = nullptr;
};

class SharedBufferModel : public fstest::Drives {
 protected:
  // The fixed seed repeats the same steps on every run with the same standard library, so a
  // failing step number can be reached again.
  std::mt19937 random{20240611};

  // below must be at least 1: at 0, below - 1 wraps to the largest uint32_t.
  uint32_t pick(uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(random); }

  // Lengths around the buffer's size matter most: within it, across its
  // end, and past it (straight to the drive).
  uint32_t length() {
    static const uint32_t lengths[] = {1, 2, 7, 100, 300, 511, 512, 513, 900};
    return lengths[pick(sizeof lengths / sizeof lengths[0])];
  }

  std::string bytes(uint32_t count) {
    std::string out(count, 0);
    // Gives 'A' to 'z', so never a zero byte: written data cannot be mistaken for the zeros that
    // fill a gap.
    for (char& c : out) c = char('A' + pick(58));
    return out;
  }

  void write(ModelFile& m) {
    const std::string data = bytes(length());
    if (pick(4) == 0 && data.size() == 1) {
      ASSERT_EQ(ruqFilePutChar(uint8_t(data[0]), m.file), int32_t(uint8_t(data[0])));
    } else {
      ASSERT_EQ(ruqFileWrite(data.data(), 1, uint32_t(data.size()), m.file), data.size());
    }
    // An append goes to the end wherever the last seek or read left the position. This comes
    // before the gap filling, so an append never makes a gap.
    if (m.append) m.position = m.content.size();
    // A seek may have gone past the end: with 100 bytes and position 110, bytes 100 to 109 become
    // zeros before the data follows.
    if (m.position > m.content.size()) m.content.resize(m.position, '\0');
    // Overwrites what lies ahead and adds the rest: 20 bytes at position 90 of 100 replace the
    // last 10, and the content grows to 110.
    m.content.replace(m.position, std::min(data.size(), m.content.size() - m.position), data);
    m.position += data.size();
  }

  void read(ModelFile& m) {
    const uint32_t count = length();
    std::string got(count, 0);
    uint32_t delivered;
    if (count == 1 && pick(2) == 0) {
      const int32_t byte = ruqFileGetChar(m.file);
      delivered = byte >= 0 ? 1 : 0;
      if (byte >= 0) got[0] = char(byte);
    } else {
      delivered = ruqFileRead(&got[0], 1, count, m.file);
    }
    // Past the end the unsigned subtraction would wrap, so nothing is available there.
    const size_t available = m.position < m.content.size() ? m.content.size() - m.position : 0;
    const size_t expected = std::min<size_t>(count, available);
    ASSERT_EQ(delivered, expected) << m.name << " at " << m.position;
    if (expected > 0) {
      ASSERT_EQ(got.substr(0, delivered), m.content.substr(m.position, expected)) << m.name << " at " << m.position;
    }
    m.position += expected;
    // Reading exactly up to the end does not count: 10 bytes at position 90 of 100 come in full,
    // and EOF must still be 0.
    if (delivered < count) m.atEnd = true;
    if (m.atEnd) {
      if (delivered < count) {
        ASSERT_EQ(ruqFileEOF(m.file), 1) << m.name;
      }
    } else {
      ASSERT_EQ(ruqFileEOF(m.file), 0) << m.name;
    }
  }

  void seek(ModelFile& m) {
    m.atEnd = false;
    const int32_t size = int32_t(m.content.size());
    switch (pick(3)) {
      case 0: {
        // Reaches up to 19 bytes past the end, which sets up the gaps that write() fills.
        const int32_t target = int32_t(pick(uint32_t(size) + 20));
        ASSERT_EQ(ruqFileSeek(m.file, target, RUQ_SEEK_SET), 0);
        m.position = size_t(target);
        break;
      }
      case 1: {
        // Goes both ways but never below zero: from position 10 the offset is -5 to 5, so the new
        // position is 5 to 15.
        const int32_t offset = int32_t(pick(uint32_t(m.position) + 1)) - int32_t(m.position / 2);
        ASSERT_EQ(ruqFileSeek(m.file, offset, RUQ_SEEK_CUR), 0);
        m.position = size_t(int32_t(m.position) + offset);
        break;
      }
      default: {
        const int32_t offset = -int32_t(pick(uint32_t(size) + 1));
        ASSERT_EQ(ruqFileSeek(m.file, offset, RUQ_SEEK_END), 0);
        m.position = size_t(size + offset);
        break;
      }
    }
  }

  void check(const ModelFile& m) {
    // Every file but the one holding the buffer is complete on disk.
    if (fileState.buffer.owner != m.file) {
      ASSERT_EQ(readHost(ram + "/" + m.name), m.content) << m.name;
    }
    ASSERT_EQ(ruqFileTell(m.file), int32_t(m.position)) << m.name;
  }
};

TEST_F(SharedBufferModel, NothingWrittenIsEverLost) {
  std::vector<ModelFile> files = {
      {"one.bin", "r+b", false, ""},
      {"two.bin", "r+b", false, ""},
      {"three.bin", "r+b", false, ""},
      {"log.bin", "a+b", true, ""},
  };
  for (ModelFile& m : files) {
    m.content = bytes(pick(1500));
    writeHost(ram + "/" + m.name, m.content);
    m.file = ruqFileOpen(m.name.c_str(), m.reopenMode);
    ASSERT_NE(m.file, nullptr) << m.name;
  }

  for (int step = 0; step < 4000; step++) {
    ModelFile& m = files[pick(uint32_t(files.size()))];
    const uint32_t action = pick(20);
    // Names the step, action and file in failures raised inside the helpers.
    SCOPED_TRACE("step " + std::to_string(step) + " action " + std::to_string(action) + " on " + m.name);
    if (action < 8) {
      write(m);
    } else if (action < 15) {
      read(m);
    } else if (action < 17) {
      seek(m);
    } else if (action == 17) {
      ASSERT_EQ(ruqFileGetSize(m.file), int32_t(m.content.size()));
    } else if (action == 18) {
      ASSERT_EQ(ruqFileFlush(m.file), 0);
      // After a flush the disk must match even if this file still owns the buffer, the case that
      // check() leaves out.
      ASSERT_EQ(readHost(ram + "/" + m.name), m.content);
    } else {
      ASSERT_EQ(ruqFileClose(m.file), 0);
      ASSERT_EQ(readHost(ram + "/" + m.name), m.content);
      m.file = ruqFileOpen(m.name.c_str(), m.reopenMode);
      ASSERT_NE(m.file, nullptr);
      // A reopened file starts at 0, in append mode too, until its next write moves it to the end.
      m.position = 0;
      m.atEnd = false;
    }
    // A failed ASSERT leaves only the helper it stands in, so the loop has to stop itself before
    // the model and the file drift further apart.
    if (HasFatalFailure()) return;
    for (const ModelFile& each : files) {
      check(each);
      if (HasFatalFailure()) return;
    }
  }

  for (ModelFile& m : files) {
    ASSERT_EQ(ruqFileClose(m.file), 0);
    EXPECT_EQ(readHost(ram + "/" + m.name), m.content) << m.name;
  }
}

}  // namespace
