// The configuration language: texts and what a lookup finds afterwards.
#include <string.h>

#include <string>
#include <vector>

#include "config/store.h"
#include "config_fixture.h"
#include "core/device_info.h"

namespace {

// The section, key and expected value are bare pointers, so strings built at run time must outlive
// the call of check(). The text is a std::string because several cases assemble it from pieces.
struct Case {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  const char* expected;  // null: the key must not exist
};

class ConfigLanguage : public ConfigTest {
 protected:
  // Runs each case on a store of its own: restart, parse, look up one key. The defaults are the
  // device that the conditions in the tests are written against: WEBOS, class Phone, id 1000.
  void check(const std::vector<Case>& cases, const char* osName = "WEBOS",
             const char* deviceClass = "Phone", uint32_t deviceId = 1000) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Without a fresh store, a key left by an earlier case could satisfy a later one, or make a
      // case fail that expects its key to be missing.
      restartStore();
      parse(c.text, osName, deviceClass, deviceId);
      std::optional<std::string> found = lookup(c.section, c.key);
      if (c.expected) {
        // The assertion guards the dereference below it. On failure it leaves check(), so the
        // remaining cases of that call do not run.
        ASSERT_TRUE(found.has_value()) << "missing; text:\n" << c.text;
        EXPECT_EQ(*found, c.expected) << "text:\n" << c.text;
      } else {
        // The message dereferences the result, which is fine because gtest evaluates it only on
        // failure, and then there is a value.
        EXPECT_FALSE(found.has_value()) << "found \"" << *found << "\"; text:\n" << c.text;
      }
    }
  }
};

TEST_F(ConfigLanguage, SectionsKeysAndPlainValues) {
  // 127 bytes is the longest key, value or section name accepted. At 128 the definition is dropped
  // rather than cut short, and a section name of that length leaves the text without a section.
  std::string name127(127, 'k'), name128(128, 'k');
  std::string value127(127, 'v'), value128(128, 'v');
  // Of the escapes, only \t and \n are converted; \x and a doubled backslash stay as written. In
  // the "hash run on" case the border between section and key does not count: [ab] c is found as
  // section a, key bc.
  check({
      {"section and key fold A-Z", "[rUq]\nMyKey=1\n", "RUQ", "mykey", "1"},
      {"two spellings of one key are one key", "[ruq]\nKEY=1\nkey=2\n", "ruq", "Key", "2"},
      {"a later definition wins", "[a]\nk=first\n[b]\nx=1\n[A]\nk=second\n", "a", "k", "second"},
      {"before any section: dropped", "k=1\n[a]\n", "", "k", nullptr},
      {"each text starts without a section", "k=1\n", "a", "k", nullptr},
      {"blanks around key and value", "[a]\n  \t k \t =   spaced value \t  \n", "a", "k",
       "spaced value"},
      {"value runs to the end of the line", "[a]\nk = a = b [c] {d}\n", "a", "k", "a = b [c] {d}"},
      {"hash comment cut", "[a]\nk = value # note\n", "a", "k", "value"},
      {"slash comment cut", "[a]\nk = http://host\n", "a", "k", "http:"},
      {"whole-line comments", "[a]\n# k=1\n  // k=2\nk=3\n", "a", "k", "3"},
      {"quoted keeps comment markers", "[a]\nk = \"value # not // cut\"\n", "a", "k",
       "value # not // cut"},
      {"quoted: text after the quote ignored", "[a]\nk = \"inner\" trailing\n", "a", "k",
       "inner"},
      {"quoted: closing quote optional", "[a]\nk = \"open ended\n", "a", "k", "open ended"},
      {"quoted: trailing blanks removed too", "[a]\nk = \"x \"\n", "a", "k", "x"},
      {"empty quotes are a plain value", "[a]\nk = \"\"\n", "a", "k", "\"\""},
      {"backslash t and n", "[a]\nk = a\\tb\\nc\\x\\\\\n", "a", "k", "a\tb\nc\\x\\\\"},
      {"escapes in quotes too", "[a]\nk = \"1\\t2\"\n", "a", "k", "1\t2"},
      {"no value", "[a]\nk =\n", "a", "k", nullptr},
      {"no equals sign", "[a]\njust words\n", "a", "just", nullptr},
      {"key of 127", "[a]\n" + name127 + "=1\n", "a", name127.c_str(), "1"},
      {"key of 128", "[a]\n" + name128 + "=1\n", "a", name128.c_str(), nullptr},
      {"value of 127", "[a]\nk=" + value127 + "\n", "a", "k", value127.c_str()},
      {"value of 128", "[a]\nk=" + value128 + "\n", "a", "k", nullptr},
      {"quoted value of 128", "[a]\nk=\"" + value128 + "\"\n", "a", "k", nullptr},
      {"section without closing bracket", "[open\nk=1\n", "open", "k", "1"},
      {"text after the closing bracket", "[sec] tail\nk=1\n", "sec", "k", "1"},
      {"empty section name resets the section", "[a]\n[]\nk=1\n", "a", "k", nullptr},
      {"section of 128 resets the section", "[a]\n[" + name128 + "]\nk=1\n", "a", "k", nullptr},
      {"section and key hash run on", "[ab]\nc=joined\n", "a", "bc", "joined"},
      {"CR dropped", "[a]\r\nk=v\r\n", "a", "k", "v"},
      {"last line without line feed", "[a]\nk=v", "a", "k", "v"},
  });
}

TEST_F(ConfigLanguage, LongLinesAreCutAt1023Bytes) {
  // 1030 bytes: a 1023-byte comment, then the 7 bytes "k=abcde" as a line of their own.
  std::string cutComment = "[a]\n" + std::string(1023, '#') + "k=abcde\n";
  // The 5 bytes taken off are "[a]" with its line feed and the line feed at the end, which leaves
  // 1023 + 7 = 1030 for the long line itself.
  ASSERT_EQ(cutComment.size() - 5, 1030u);
  // The first 1023 bytes are a definition of their own too.
  std::string cutDefinition =
      "[a]\n" + ("first=" + std::string(100, 'v') + " #" + std::string(915, '#')) + "m=12345\n";
  // CRs do not count towards the 1023 bytes.
  // Counted, they would cut "k=kept" off the comment.
  std::string withCarriageReturns = "[a]\n#" + std::string(1022, '\r') + "k=kept\n";
  // The head of cutDefinition is 6 + 100 + 2 + 915 = 1023 bytes, so the cut falls right before
  // "m=12345". The temporary string behind c_str() lives until the end of this whole statement, so
  // it is still there while check() runs.
  check({
      {"1030-byte line: the tail is a line", cutComment, "a", "k", "abcde"},
      {"1030-byte line: the head is a line", cutDefinition, "a", "first",
       std::string(100, 'v').c_str()},
      {"1030-byte line: the tail defines", cutDefinition, "a", "m", "12345"},
      {"CRs are not counted", withCarriageReturns, "a", "k", nullptr},
  });
}

TEST_F(ConfigLanguage, LinesAcrossTheReadersBlocksAreWhole) {
  // Texts are read 4096 bytes at a time: a definition, a CR LF pair and a
  // 1023-byte cut each placed across the first block boundary.
  auto padded = [](size_t before, const std::string& tail) {
    // A filler line is 2 + 77 + 1 = 80 bytes. The loop's 82 keeps at least 2 more free for the
    // last comment's hash and line feed, so the subtraction that sizes the dots cannot go below
    // zero.
    std::string text = "[a]\n";
    while (text.size() + 82 < before) text += "# " + std::string(77, '-') + "\n";
    // Hash, dots and line feed add up to before - text.size() bytes, which fills the gap exactly.
    text += "#" + std::string(before - text.size() - 2, '.') + "\n";
    return text + tail;
  };
  // The tail starts at 4093, so "acr" ends the first block and "oss=the boundary" opens the
  // second.
  std::string acrossKey = padded(4093, "across=the boundary\n");
  // "k=v1234" fills offsets 4088 to 4094. The CR is then the last byte of the first block, at
  // 4095, and the LF the first of the next.
  std::string acrossCrLf = padded(4088, "k=v1234\r\nnext=after\n");
  // The run of hashes goes from 3500 to 4522. The count towards 1023 must therefore carry over the
  // block boundary at 4096 for the cut to fall before "cut=tail".
  std::string cutAcross = padded(3500, std::string(1023, '#') + "cut=tail\n");
  check({
      {"a definition across the boundary", acrossKey, "a", "across", "the boundary"},
      {"CR before the boundary, LF after", acrossCrLf, "a", "k", "v1234"},
      {"the line after it", acrossCrLf, "a", "next", "after"},
      {"a 1023-byte cut across the boundary", cutAcross, "a", "cut", "tail"},
  });
}

TEST_F(ConfigLanguage, ScreenSizeKeysOfA300By200Surface) {
  // Quantising rounds 300 up to 320 and 200 up to 208, and 320 * 208 = 66560; the exact product is
  // 60000. A definition in the text itself still wins over the one made for that text, as the
  // third case shows.
  check({
      {"SCREENSIZE quantised", "", "ruq", "SCREENSIZE", "66560"},
      {"SCREENSIZE exact", "", "RUQ", "screensize_nq", "60000"},
      {"redefined for every text", "[RUQ]\nSCREENSIZE=1\n", "ruq", "SCREENSIZE", "1"},
  });
  // The last case left SCREENSIZE at 1 and the store is not restarted, so this shows that even an
  // empty text sets it again.
  parse("");
  EXPECT_EQ(*lookup("ruq", "SCREENSIZE"), "66560");
  EXPECT_STREQ(configScreenClass(300 * 200), "QVGA");
}

TEST_F(ConfigLanguage, ComputedDefinitions) {
  // With SCREENSIZE at 66560 the first result is 66560 * 2 + 100 = 133220. The product binds
  // before the sum: 7 + 4 * 3 gives 19. A formula that cannot be computed stores nothing, while a
  // bracketed value without the shape of a formula is kept as plain text.
  check({
      {"product plus offset of SCREENSIZE", "[a]\nk = [RUQ] SCREENSIZE * 2 + 100\n", "a", "k",
       "133220"},
      {"product", "[a]\nk = [ruq] screensize * 2\n", "a", "k", "133120"},
      {"sum", "[b]\nn = 0x10\n[a]\nk=[b] n + -3\n", "a", "k", "13"},
      {"offset times factor", "[b]\nn=4\n[a]\nk = 7 + [b] n * 3\n", "a", "k", "19"},
      {"offset alone", "[b]\nn=4\n[a]\nk = 7 + [b] n\n", "a", "k", "11"},
      {"boolean word referenced", "[b]\nflag=On\n[a]\nk=[b] flag * 5\n", "a", "k", "5"},
      {"the store as it stands at the line", "[a]\nk=[a] n + 1\nn=1\n", "a", "k", nullptr},
      {"missing reference stores nothing", "[a]\nk = [RUQ] NoSuchKey * 2 + 100\n", "a", "k",
       nullptr},
      {"non-number reference stores nothing", "[b]\nn=abc\n[a]\nk=[b] n + 1\n", "a", "k",
       nullptr},
      {"trailing text rejects", "[b]\nn=1\n[a]\nk=[b] n + 1 more\n", "a", "k", nullptr},
      {"trailing comment cut first", "[b]\nn=1\n[a]\nk=[b] n + 1 # more\n", "a", "k", "2"},
      {"bracket value that is no formula", "[a]\nk = [b] words here\n", "a", "k",
       "[b] words here"},
  });
}

TEST_F(ConfigLanguage, ClassOsAndScreenConditions) {
  // One flag decides whether settings are stored, and each condition line replaces it instead of
  // combining with it: {CLASS=ANY} after a false {CLASS=Tablet} stores again. A section line
  // leaves it alone. Setting comparisons read the store as parsed so far, so Mode has to be
  // defined above the condition.
  check({
      {"OS ANY stores", "{OS=ANY}\n[a]\nk=1\n", "a", "k", "1"},
      {"OS name, any case", "[a]\n{ OS = webos}\nk=1\n", "a", "k", "1"},
      {"other OS", "[a]\n{OS=LINUX}\nk=1\n", "a", "k", nullptr},
      {"CLASS of the device, any case", "[a]\n{CLASS=phone}\nk=1\n", "a", "k", "1"},
      {"other CLASS drops until the block closes", "[a]\n{CLASS=Tablet}\nk=1\n{}\nm=2\n", "a",
       "k", nullptr},
      {"after the closing line", "[a]\n{CLASS=Tablet}\nk=1\n{ } trailing\nm=2\n", "a", "m", "2"},
      {"a new section does not reset the flag", "{CLASS=Tablet}\n[a]\nk=1\n", "a", "k", nullptr},
      {"conditions do not nest", "[a]\n{CLASS=Tablet}\n{CLASS=ANY}\nk=1\n", "a", "k", "1"},
      {"unknown condition drops", "[a]\n{COLOUR=red}\nk=1\n", "a", "k", nullptr},
      {"value runs to the brace, blanks included", "[a]\n{CLASS=ANY }\nk=1\n", "a", "k", nullptr},
      {"SCREENSIZE class", "[a]\n{SCREENSIZE=qvga}\nk=1\n", "a", "k", "1"},
      {"other SCREENSIZE class", "[a]\n{SCREENSIZE=VGA}\nk=1\n", "a", "k", nullptr},
      {"SCREENSIZE ANY", "[a]\n{SCREENSIZE=ANY}\nk=1\n", "a", "k", "1"},
      {"setting comparison, unquoted", "[ruq]\nMode=Fast\n{[RUQ] mode == FAST}\nk=1\n", "ruq",
       "k", "1"},
      {"setting comparison, quoted", "[ruq]\nMode=a b\n{ [ruq] Mode == \"A B\"}\nk=1\n", "ruq",
       "k", "1"},
      {"setting comparison, other value", "[ruq]\nMode=Slow\n{[RUQ] Mode == Fast}\nk=1\n", "ruq",
       "k", nullptr},
      {"setting comparison, missing setting", "[ruq]\n{[RUQ] Mode == Fast}\nk=1\n", "ruq", "k",
       nullptr},
  });
  // A surface above the last class matches no class at all.
  configSetSurfaceSizeSource([](int32_t* width, int32_t* height) { *width = *height = 2000; });
  // 2000 * 2000 is 4000000, well past the 1310720 where XGA ends, so even the largest class must
  // fail here.
  check({{"no class above XGA", "[a]\n{SCREENSIZE=XGA}\nk=1\n", "a", "k", nullptr}});
}

TEST_F(ConfigLanguage, OsVersionComparisons) {
  // The platform's own version decides; the conditions are written around it.
  int32_t version = ruqDeviceGetInt(13);
  // The version is packed with the major number in the upper 16 bits and the minor in the lower
  // 16; 0x00020003 would be 2.3.
  int major = int(uint32_t(version) >> 16), minor = version & 0xFFFF;
  auto condition = [](const char* form, int a, int b) {
    char text[96];
    snprintf(text, sizeof text, "[a]\n{OS = WEBOS %s %d.%d}\nk=1\n", form, a, b);
    return std::string(text);
  };
  // Equal versions tell >= and <= from > and <. The pair with major - 1 and minor + 50 would come
  // out wrong if the minor numbers were compared on their own.
  check({
      {">= same", condition(">=", major, minor), "a", "k", "1"},
      {"<= same", condition("<=", major, minor), "a", "k", "1"},
      {"> same", condition(">", major, minor), "a", "k", nullptr},
      {"< same", condition("<", major, minor), "a", "k", nullptr},
      {"> lower minor", condition(">", major, minor - 1), "a", "k", "1"},
      {"< higher minor", condition("<", major, minor + 1), "a", "k", "1"},
      {">= higher minor", condition(">=", major, minor + 1), "a", "k", nullptr},
      {"major decides over minor", condition(">", major - 1, minor + 50), "a", "k", "1"},
      {"<= lower major", condition("<=", major - 1, 99), "a", "k", nullptr},
      {"other OS with a matching version", "[a]\n{OS=LINUX >= 0.0}\nk=1\n", "a", "k", nullptr},
  });
}

TEST_F(ConfigLanguage, IdConditions) {
  // Device id 1000; the id string is the platform's hardware name.
  std::string idText = ruqDeviceGetString(2);
  // 0x3E8 is 1000, and 4294968296 - 4294967296 is 1000 as well, so both lists match the device.
  // Items are taken from left to right: 1000 has already matched when the "?" is met, whereas a
  // "?" in first place leaves nothing to match.
  check({
      {"ID ANY", "[a]\n{ID=ANY}\nk=1\n", "a", "k", "1"},
      {"range, ends included", "[a]\n{ID=WEBOS 1000 - 1001}\nk=1\n", "a", "k", "1"},
      {"range above", "[a]\n{ID=WEBOS 1001 - 2000}\nk=1\n", "a", "k", nullptr},
      {"range of another OS", "[a]\n{ID=LINUX 0 - 4294967295}\nk=1\n", "a", "k", nullptr},
      {"list with the id", "[a]\n{ID=webos 5, 0x3E8 ,7}\nk=1\n", "a", "k", "1"},
      {"list without the id", "[a]\n{ID=WEBOS 5, 6}\nk=1\n", "a", "k", nullptr},
      {"list items wrap modulo 2^32", "[a]\n{ID=WEBOS 4294968296}\nk=1\n", "a", "k", "1"},
      {"quoted id text, any case", "[a]\n{ID=WEBOS 1, \"" + idText + "\"}\nk=1\n", "a", "k", "1"},
      {"other id text", "[a]\n{ID=WEBOS \"no such hardware\"}\nk=1\n", "a", "k", nullptr},
      {"a bad item after a good one ends the list", "[a]\n{ID=WEBOS 1000, ?}\nk=1\n", "a", "k",
       "1"},
      {"a bad first item fails", "[a]\n{ID=WEBOS ?}\nk=1\n", "a", "k", nullptr},
      {"OS name alone fails", "[a]\n{ID=WEBOS}\nk=1\n", "a", "k", nullptr},
  });
}

// The store keeps one entry per key and shares equal values in its pool.
TEST_F(ConfigLanguage, StoreSharesValuesAndGrowsByTheRule) {
  parse("[a]\nx=shared\ny=shared\nx=other\n");
  // Taken after a first parse, so the screen settings that each text defines are already counted
  // and do not disturb the differences below.
  int32_t entries = configStore.entryCount;
  int32_t pool = configStore.poolLength;
  parse("[a]\nz=shared\nw=other\n");
  // Only z and w are new keys. The screen settings are defined again by the second text, but they
  // replace their entries.
  EXPECT_EQ(configStore.entryCount, entries + 2);
  EXPECT_EQ(configStore.poolLength, pool) << "equal values share one pool string";
  // x was moved from "shared" to "other" while y used the same pool string; y must not change with
  // it.
  EXPECT_EQ(*lookup("a", "y"), "shared");

  restartStore();
  EXPECT_EQ(configStore.entryCount, 0);
  // Capacities: below 16 the need plus 2, from 16 on plus an eighth.
  const int32_t expected[][2] = {{1, 3}, {4, 6}, {16, 18}, {19, 21}, {22, 24}, {40, 42}};
  uint32_t key = 1;
  // Keys are set directly, without a parse, so no screen settings add to the count. Growth happens
  // when an entry no longer fits: the 1st gives 1 + 2 = 3, the 4th 4 + 2 = 6, the 16th 16 + 16 / 8
  // = 18 and the 19th 19 + 2 = 21.
  for (const auto& step : expected) {
    while (configStore.entryCount < step[0]) ASSERT_EQ(configSet(key++, "v"), 0);
    EXPECT_EQ(configStore.entryCapacity, step[1]) << "after " << step[0] << " entries";
  }
}

TEST_F(ConfigLanguage, ScreenQuantising) {
  // A size goes up to the next step, and one that is already a step stays: 128 is kept, 129
  // becomes 176. Anything below the first step becomes 128; above the last, 4096, it is returned
  // unchanged.
  const int32_t cases[][2] = {{0, 128},     {128, 128},   {129, 176},   {300, 320},
                              {200, 208},   {1281, 1600}, {4096, 4096}, {4097, 4097}};
  for (const auto& c : cases) EXPECT_EQ(configQuantise(c[0]), c[1]) << c[0];
  // The limits are pixel counts and belong to the class they close: 38720 is still QCIF, one more
  // is QVGA. Past 1310720 there is no name, and the result is null.
  const std::pair<int64_t, const char*> classes[] = {
      {38720, "QCIF"}, {38721, "QVGA"}, {76800, "QVGA"},     {146432, "CIF"},
      {307200, "VGA"}, {786432, "SVGA"}, {1310720, "XGA"}, {1310721, nullptr}};
  for (const auto& c : classes) {
    const char* name = configScreenClass(c.first);
    if (c.second) {
      EXPECT_STREQ(name, c.second) << c.first;
    } else {
      EXPECT_EQ(name, nullptr) << c.first;
    }
  }
}

}  // namespace
