/*
 * Exercises open files through the public calls: modes, text reading, buffering, sharing, memory
 * files, bad handles and a stop of the device. Most tests put known bytes into ram on the host,
 * work on them through a handle, and read the host file directly to see what was really written.
 * All handles come from one table of records, and files also compete for a buffer. A write may
 * therefore stay in memory until its file is closed, another file takes the buffer or the device
 * stops.
 */
#include <string.h>

#include <string>
#include <vector>

#include "core/device.h"
#include "core/error.h"
#include "fixture.h"
#include "fs/internal.h"

namespace {

using fstest::readHost;
using fstest::writeHost;

class Files : public fstest::Drives {};

TEST_F(Files, ModeStringsAcceptedAndRefused) {
  writeHost(ram + "/m.txt", "m");
  // The first letter must be r, w or a in either case, but the letters after it are
  // case-sensitive: "R+b" opens and "R+B" does not. The plus may stand before or after the b,
  // though not twice, and an unknown letter such as q refuses the whole string.
  struct Case {
    const char* mode;
    bool accepted;
  } cases[] = {
      {"r", true},     {"rb", true},    {"rt", true},    {"r+", true},   {"rb+", true},
      {"r+b", true},   {"rU", true},    {"rbU", true},   {"r+bU", true}, {"R", true},
      {"R+b", true},   {"W+B", false},  {"a+b", true},   {"A", true},    {"wt", true},
      {"rM", true},    {"rVbC", true},  {"R+B", false},  {"rw", false},  {"x", false},
      {"", false},     {"r+q", false},  {"Mr", false},   {"b", false},   {"r++", false},
  };
  for (const Case& c : cases) {
    // Takes away an error left by the row before, so that the one checked below belongs to this
    // open.
    ruqFileGetError();
    ruqFile* file = ruqFileOpen("m.txt", c.mode);
    EXPECT_EQ(file != nullptr, c.accepted) << '"' << c.mode << '"';
    if (file) {
      ruqFileClose(file);
      writeHost(ram + "/m.txt", "m");  // w modes empty it
    } else {
      EXPECT_EQ(ruqFileGetError(), ERR_FILE_MODE) << '"' << c.mode << '"';
    }
  }
  // A missing mode string is a bad parameter and not a bad mode, hence the different error.
  EXPECT_EQ(ruqFileOpen("m.txt", nullptr), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
}

TEST_F(Files, TextModeTurnsCrLfIntoLf) {
  // Covers a CR LF pair, a lone CR in the middle and a lone CR as the last byte. Text mode turns
  // the pair into one LF, keeps the middle CR and drops the last one, so 7 bytes become 5. Binary
  // mode gives all 7.
  writeHost(ram + "/t.txt", std::string("x\r\ny\rz\r"));
  struct Case {
    const char* mode;
    std::string expected;
  } cases[] = {
      {"r", "x\ny\rz"},
      {"rt", "x\ny\rz"},
      {"rb", "x\r\ny\rz\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readThroughApi("t.txt", c.mode), c.expected) << c.mode;

    // Byte by byte, the same bytes.
    ruqFile* file = ruqFileOpen("t.txt", c.mode);
    ASSERT_NE(file, nullptr);
    std::string bytes;
    // The result stays an int32_t until it is checked, because in a char the end value -1 could
    // not be told from a byte of 255.
    for (int32_t byte; (byte = ruqFileGetChar(file)) >= 0;) bytes += char(byte);
    EXPECT_EQ(bytes, c.expected) << c.mode;
    EXPECT_EQ(ruqFileGetError(), ERR_FILE_EOF);
    ruqFileClose(file);
  }

  writeHost(ram + "/lines.txt", std::string("one\r\ntwo\r\rthree"));
  ruqFile* file = ruqFileOpen("lines.txt", "r");
  char line[64];
  std::vector<std::string> lines;
  while (ruqFileReadString(line, sizeof line, file)) lines.push_back(line);
  // Only a line feed ends a string, and it is kept. The two lone CRs stay inside the second
  // string, which ends with the file.
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\r\rthree"}));
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_EOF);
  ruqFileClose(file);
}

TEST_F(Files, ReadingPastTheEndGivesWholeElementsAndTheEofError) {
  writeHost(ram + "/ten.bin", "0123456789");
  ruqFile* file = ruqFileOpen("ten.bin", "rb");
  ASSERT_NE(file, nullptr);
  uint32_t words[3] = {};
  EXPECT_EQ(ruqFileEOF(file), 0);
  // Ten bytes hold 10 / 4 = 2 whole elements. The 2 bytes left over are not counted, but running
  // into them sets the end of file and its error although the call returned data.
  EXPECT_EQ(ruqFileRead(words, 4, 3, file), 2u);
  EXPECT_EQ(ruqFileEOF(file), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_EOF);
  EXPECT_EQ(errorSeverity(DEV_FILE), SEV_EXPECTED);
  // Only the two whole elements are compared, as the third was never completed.
  EXPECT_EQ(memcmp(words, "01234567", 8), 0);
  // A seek clears the end of file.
  EXPECT_EQ(ruqFileSeek(file, 0, RUQ_SEEK_SET), 0);
  EXPECT_EQ(ruqFileEOF(file), 0);
  ruqFileClose(file);
}

TEST_F(Files, ReadsAfterWritesSeeTheWrittenBytes) {
  ruqFile* file = ruqFileOpen("w.bin", "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(ruqFileWrite("abcdefghij", 1, 10, file), 10u);
  ASSERT_EQ(ruqFileSeek(file, 0, RUQ_SEEK_SET), 0);
  char back[11] = {};
  EXPECT_EQ(ruqFileRead(back, 1, 10, file), 10u);
  EXPECT_STREQ(back, "abcdefghij");
  ruqFileClose(file);

  writeHost(ram + "/old.bin", "0123456789ABCDEFGHIJ");
  file = ruqFileOpen("old.bin", "r+b");
  ASSERT_EQ(ruqFileWrite("abcdefghij", 1, 10, file), 10u);
  char rest[11] = {};
  // No seek stands between the write and this read, which standard C streams would require. The
  // read goes on at position 10 and must give the old second half, not the bytes just written.
  EXPECT_EQ(ruqFileRead(rest, 1, 10, file), 10u);
  EXPECT_STREQ(rest, "ABCDEFGHIJ");
  ruqFileClose(file);
  EXPECT_EQ(readHost(ram + "/old.bin"), "abcdefghijABCDEFGHIJ");
}

TEST_F(Files, AWriteInsideReadDataChangesOnlyItsBytes) {
  std::string original(1000, '.');
  for (size_t i = 0; i < original.size(); i++) original[i] = char('a' + i % 26);
  writeHost(ram + "/big.bin", original);
  ruqFile* file = ruqFileOpen("big.bin", "r+b");
  char skip[20];
  ASSERT_EQ(ruqFileRead(skip, 1, 20, file), 20u);
  // The write starts where the read stopped, at 20, and leaves the position at 25. Data already
  // read ahead must not shift or spoil it: bytes 0 to 19 and 25 to 999 have to come out unchanged.
  ASSERT_EQ(ruqFileWrite("#####", 1, 5, file), 5u);
  EXPECT_EQ(ruqFileTell(file), 25);
  ASSERT_EQ(ruqFileClose(file), 0);
  std::string expected = original;
  expected.replace(20, 5, "#####");
  EXPECT_EQ(readHost(ram + "/big.bin"), expected);
}

TEST_F(Files, AppendModeWritesAtTheEndEvenAfterReading) {
  writeHost(ram + "/log.txt", "first line\n");
  ruqFile* file = ruqFileOpen("log.txt", "a+b");
  ASSERT_NE(file, nullptr);
  char head[5];
  ASSERT_EQ(ruqFileRead(head, 1, 5, file), 5u);
  ASSERT_EQ(ruqFileWrite("more\n", 1, 5, file), 5u);
  // The read left the position at 5, yet the write goes to the end: 11 old bytes plus 5 new ones
  // give 16, where writing in place would have given 10.
  EXPECT_EQ(ruqFileTell(file), 16);
  ASSERT_EQ(ruqFileClose(file), 0);
  EXPECT_EQ(readHost(ram + "/log.txt"), "first line\nmore\n");
}

TEST_F(Files, BufferedDataOfTwoFilesReachesBothFiles) {
  ruqFile* a = ruqFileOpen("a.bin", "wb");
  ruqFile* b = ruqFileOpen("b.bin", "wb");
  ASSERT_TRUE(a && b);
  // The files take turns, so each has to give up the buffer with unwritten bytes in it, again and
  // again. A round adds "Aaa" to one file and "B" to the other, which makes 150 and 50 bytes with
  // none lost or swapped.
  for (int round = 0; round < 50; round++) {
    ASSERT_EQ(ruqFileWrite("A", 1, 1, a), 1u);
    ASSERT_EQ(ruqFilePutChar('B', b), 'B');
    ASSERT_EQ(ruqFileWrite("aa", 2, 1, a), 1u);
  }
  // B lost the buffer to A last: all its bytes are in its file already.
  EXPECT_EQ(readHost(ram + "/b.bin"), std::string(50, 'B'));
  ruqFileClose(b);
  ruqFileClose(a);
  std::string expectedA;
  for (int round = 0; round < 50; round++) expectedA += "Aaa";
  EXPECT_EQ(readHost(ram + "/a.bin"), expectedA);
  EXPECT_EQ(readHost(ram + "/b.bin"), std::string(50, 'B'));
}

TEST_F(Files, ThirtyTwoFilesAtOnce) {
  writeHost(ram + "/shared.txt", "s");
  std::vector<ruqFile*> files;
  for (int i = 0; i < 32; i++) {
    // All opens are for reading, since a second open of the same path is refused as soon as one of
    // the two may write.
    ruqFile* file = ruqFileOpen("shared.txt", "rb");
    ASSERT_NE(file, nullptr) << i;
    files.push_back(file);
  }
  EXPECT_EQ(ruqFileOpen("shared.txt", "rb"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_TOO_MANY);
  // A memory file needs a record too.
  char memory[4];
  EXPECT_EQ(ruqFileOpenFromMemory(memory, sizeof memory), nullptr);
  // Host code still gets the reserved record.
  errorSuspend();
  // Between errorSuspend and errorResume an open may use the record that ordinary callers are
  // denied, even with all 32 of theirs taken.
  ruqFile* internal = ruqFileOpen("shared.txt", "rb");
  errorResume();
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(readAll(internal), "s");
  ruqFileClose(internal);

  ruqFileClose(files.back());
  files.pop_back();
  // One close frees one record, so the limit counts files open now and not opens made so far.
  ruqFile* again = ruqFileOpen("shared.txt", "rb");
  EXPECT_NE(again, nullptr);
  files.push_back(again);
  for (ruqFile* file : files) EXPECT_EQ(ruqFileClose(file), 0);
}

TEST_F(Files, SharingChecksConflictingModes) {
  writeHost(ram + "/s.txt", "s");
  struct Case {
    const char* first;
    const char* firstPath;
    const char* second;
    const char* secondPath;
    bool secondOpens;
  } cases[] = {
      {"rb", "s.txt", "rb", "s.txt", true},       {"rb", "s.txt", "r+b", "s.txt", false},
      {"rb", "s.txt", "ab", "S.TXT", false},      {"r+b", "s.txt", "rb", "s.txt", false},
      {"wb", "s.txt", "wb", "./s.txt", false},    {"rb", "s.txt", "r+b", "ram://s.txt", true},
  };
  for (const Case& c : cases) {
    ruqFile* first = ruqFileOpen(c.firstPath, c.first);
    ASSERT_NE(first, nullptr) << c.first;
    ruqFile* second = ruqFileOpen(c.secondPath, c.second);
    EXPECT_EQ(second != nullptr, c.secondOpens) << c.first << " then " << c.second << " " << c.secondPath;
    if (!second) {
      EXPECT_EQ(ruqFileGetError(), ERR_FILE_ACCESS);
    }
    if (second) ruqFileClose(second);
    ruqFileClose(first);
  }
}

TEST_F(Files, MemoryFilesStayInsideTheirBuffer) {
  // The ninth byte is the terminating zero. It lies outside the 8-byte file and lets the buffer be
  // compared as a string.
  char memory[9] = "abcdefgh";
  ruqFile* file = ruqFileOpenFromMemory(memory, 8);
  ASSERT_NE(file, nullptr);
  // Nine elements do not fit into 8 bytes, and then none is written, rather than the first eight.
  EXPECT_EQ(ruqFileWrite("123456789", 1, 9, file), 0u);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_WRITE);
  EXPECT_STREQ(memory, "abcdefgh");
  // A seek beyond the end succeeds but stops at the end, so 100 becomes 8. A file on a drive
  // behaves differently and keeps a position past its end.
  EXPECT_EQ(ruqFileSeek(file, 100, RUQ_SEEK_SET), 0);
  EXPECT_EQ(ruqFileTell(file), 8);
  EXPECT_EQ(ruqFileGetSize(file), 8);
  // Three back from the end of 8 is position 5, so the write replaces "fgh" and exactly fills the
  // buffer.
  EXPECT_EQ(ruqFileSeek(file, -3, RUQ_SEEK_END), 0);
  EXPECT_EQ(ruqFileWrite("XYZ", 1, 3, file), 3u);
  EXPECT_STREQ(memory, "abcdeXYZ");
  EXPECT_EQ(ruqFileSeek(file, 0, RUQ_SEEK_SET), 0);
  EXPECT_EQ(readAll(file), "abcdeXYZ");
  EXPECT_EQ(ruqFileOpenFromMemory(nullptr, 8), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  ruqFileClose(file);
}

TEST_F(Files, SeeksOutsideTheFileAreRefused) {
  writeHost(ram + "/s.bin", "0123456789");
  ruqFile* file = ruqFileOpen("s.bin", "rb");
  // The rows share one handle, so each starts where the row before left it: 4, then 4 - 2 = 2,
  // then 2 - 3 = -1, which is refused and leaves 2. From the end of the 10 bytes, -10 reaches 0
  // and -11 is refused. Past the end is allowed, as 20 shows, and an origin of 3 is invalid.
  struct Case {
    int32_t offset, origin;
    int32_t result, position;
  } cases[] = {
      {4, RUQ_SEEK_SET, 0, 4},  {-2, RUQ_SEEK_CUR, 0, 2}, {-3, RUQ_SEEK_CUR, 1, 2},
      {-1, RUQ_SEEK_SET, 1, 2}, {-10, RUQ_SEEK_END, 0, 0}, {-11, RUQ_SEEK_END, 1, 0},
      {3, 3, 1, 0},             {20, RUQ_SEEK_SET, 0, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ruqFileSeek(file, c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
    if (c.result) {
      EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
    }
    EXPECT_EQ(ruqFileTell(file), c.position) << c.offset << " from " << c.origin;
  }
  ruqFileClose(file);
}

TEST_F(Files, SizeAndShortReadStringsKeepThePosition) {
  writeHost(ram + "/p.txt", "ab\rcd");
  ruqFile* file = ruqFileOpen("p.txt", "r");
  EXPECT_EQ(ruqFileGetChar(file), 'a');
  EXPECT_EQ(ruqFileGetChar(file), 'b');
  EXPECT_EQ(ruqFileGetChar(file), '\r');  // 'c' is now held back
  // A CR can only be judged once the byte after it is known, so text reading looks one byte ahead.
  // Asking for the size must not lose that byte, and the size counts all 5 bytes of the host file.
  EXPECT_EQ(ruqFileGetSize(file), 5);
  char tiny[1];
  // Room for one byte holds just the terminator, so the call succeeds with an empty string and
  // consumes nothing: 'c' still comes next. A size of 0 has no room even for that and fails.
  EXPECT_EQ(ruqFileReadString(tiny, 1, file), tiny);
  EXPECT_EQ(tiny[0], 0);
  EXPECT_EQ(ruqFileGetChar(file), 'c');
  EXPECT_EQ(ruqFileGetChar(file), 'd');
  EXPECT_EQ(ruqFileReadString(tiny, 0, file), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  ruqFileClose(file);
}

TEST_F(Files, InvalidHandlesAreRefusedEverywhere) {
  ruqFile* bogus = reinterpret_cast<ruqFile*>(&fileState.files[1]);  // not in use
  char buffer[4];
  // The calls run while the array is filled, before the loop. The failure value differs from call
  // to call, and EOF answers 1, so a loop that waits for the end also stops on a bad handle. The
  // last row points 4 bytes into a record: lying inside the table is not enough to be a handle.
  struct Call {
    const char* name;
    bool failed;
  } calls[] = {
      {"Close", ruqFileClose(bogus) == 1},
      {"EOF", ruqFileEOF(bogus) == 1},
      {"Flush", ruqFileFlush(bogus) == 1},
      {"GetChar", ruqFileGetChar(bogus) == -1},
      {"GetSize", ruqFileGetSize(bogus) == 0},
      {"PutChar", ruqFilePutChar('x', bogus) == -1},
      {"Read", ruqFileRead(buffer, 1, 4, bogus) == 0},
      {"ReadString", ruqFileReadString(buffer, 4, bogus) == nullptr},
      {"Seek", ruqFileSeek(bogus, 0, 0) == 1},
      {"Tell", ruqFileTell(bogus) == -1},
      {"Write", ruqFileWrite(buffer, 1, 4, bogus) == 0},
      {"Misaligned", ruqFileClose(reinterpret_cast<ruqFile*>(reinterpret_cast<char*>(&fileState.files[0]) + 4)) == 1},
  };
  for (const Call& call : calls) EXPECT_TRUE(call.failed) << call.name;
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  EXPECT_EQ(ruqFileStub(), 1);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
}

TEST_F(Files, WritesNeedABufferAndAFileOpenForWriting) {
  char memory[4] = {};
  ruqFile* file = ruqFileOpenFromMemory(memory, sizeof memory);
  EXPECT_EQ(ruqFileWrite(nullptr, 1, 1, file), 0u);
  EXPECT_EQ(ruqFileGetError(), ERR_PARAM);
  // An element size of 0 asks for nothing. It returns 0 just as a failure does, so only the error,
  // here ERR_NONE, tells the two apart.
  EXPECT_EQ(ruqFileWrite(memory, 0, 1, file), 0u);
  EXPECT_EQ(ruqFileGetError(), ERR_NONE);
  ruqFileClose(file);

  // A file opened for reading takes no writes, instead of taking them into
  // the buffer and losing them when it goes back.
  writeHost(ram + "/ro.txt", "r");
  file = ruqFileOpen("ro.txt", "rb");
  EXPECT_EQ(ruqFileWrite("x", 1, 1, file), 0u);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_ACCESS);
  EXPECT_EQ(ruqFilePutChar('x', file), -1);
  EXPECT_EQ(ruqFileGetError(), ERR_FILE_ACCESS);
  ruqFileClose(file);
  EXPECT_EQ(readHost(ram + "/ro.txt"), "r");
}

TEST_F(Files, TheDeviceOffRefusesOpensButReadsTextsInMemory) {
  writeHost(ram + "/f", "f");
  devicesStop(SW_FILE);
  EXPECT_EQ(ruqFileOpen("f", "rb"), nullptr);
  EXPECT_EQ(ruqFileGetError(), ERR_UNAVAIL);
  // Host code parses settings from memory before the device starts.
  char text[] = "[RUQ]";
  // The length of 5 leaves out the terminating zero, so the read gives the text alone.
  ruqFile* file = ruqFileOpenFromMemory(text, 5);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(file), "[RUQ]");
  EXPECT_EQ(ruqFileClose(file), 0);
}

TEST_F(Files, StoppingTheDeviceWritesBackAndClosesEverything) {
  ruqFile* file = ruqFileOpen("pending.txt", "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(ruqFileWrite("kept", 1, 4, file), 4u);
  devicesStop(SW_FILE);
  // Checked before any close by the test, so the stop itself must have written the 4 bytes to the
  // host.
  EXPECT_EQ(readHost(ram + "/pending.txt"), "kept");
  ASSERT_EQ(devicesStart(SW_FILE), 0);
  EXPECT_EQ(ruqFileClose(file), 1);  // a record of the previous run is gone
}

TEST_F(Files, FormattedLinesAreCutAt127Characters) {
  ruqFile* file = ruqFileOpen("crash.txt", "w");
  ASSERT_NE(file, nullptr);
  const std::string line = "   OS             : webOS (1)\n";
  EXPECT_EQ(fileWriteFormat(file, "   OS             : %s (%d)\n", "webOS", 1), int(line.size()));
  const std::string wide(300, 'w');
  // The result counts the characters written, 127 of the 300, where snprintf would return the full
  // length it was asked for.
  EXPECT_EQ(fileWriteFormat(file, "%s", wide.c_str()), 127);
  ruqFileClose(file);
  // The file was opened in text mode, yet the line feed reaches the host as it is, with no CR
  // added.
  EXPECT_EQ(readHost(ram + "/crash.txt"), line + std::string(127, 'w'));
}

}  // namespace
