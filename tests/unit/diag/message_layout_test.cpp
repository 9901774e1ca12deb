/*
 * Checks where a message text is broken into lines and where the parts of a message screen are
 * placed, by numbers alone and with nothing drawn. The wrapping cases go through wrapped(), which
 * turns line records into strings that can be compared whole. The layout cases fill one
 * MessageLayout per call and read it back: first exact labels and answers, then bounds that must
 * hold on small, large and scaled screens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/message_layout.h"

namespace {

// A line record is a start and a length, so both are needed to build the string. The dots are only
// a flag and not part of the length; they are added here to show up in the expected lines. The
// capacity must not exceed MESSAGE_LINES_MAX, the size of the array.
std::vector<std::string> wrapped(const char* text, int32_t maxChars, int* more = nullptr,
                                 int32_t capacity = MESSAGE_LINES_MAX) {
  static MessageLine lines[MESSAGE_LINES_MAX];
  const int32_t count = messageWrap(text, maxChars, lines, capacity, more);
  std::vector<std::string> out;
  for (int32_t i = 0; i < count; i++) {
    out.push_back(std::string(lines[i].start, size_t(lines[i].length)) + (lines[i].ellipsis ? "..." : ""));
  }
  return out;
}

using Lines = std::vector<std::string>;

// What counts is the room left where a long word starts. In "a abcdefghij" 8 of 10 columns are
// left, so five letters and the dots stay there. In "ab abcdefghijkl" only 7 are left, so the word
// first moves down and is then split.
TEST(MessageWrap, WordsMoveOrSplitAtTheLineEnd) {
  struct Case {
    const char* text;
    int32_t maxChars;
    Lines lines;
  } cases[] = {
      {"hello world", 10, {"hello", "world"}},
      {"a abcdefgh", 10, {"a abcdefgh"}},  // exactly a line
      {"   lead", 10, {"lead"}},
      {"a\n\n  b", 10, {"a", "", "b"}},
      {"word    \nnext", 10, {"word", "next"}},
      {"ab abcdefghi", 10, {"ab", "abcdefghi"}},
      // A word taking three quarters of the line or more is split, not moved.
      {"a abcdefghij", 10, {"a abcde...", "fghij"}},
      {"abcdefghijklmnop", 10, {"abcdefg...", "hijklmnop"}},
      {"ab abcdefghijkl", 10, {"ab", "abcdefg...", "hijkl"}},
      // No room for the dots: the word is cut as it is.
      {"abcdefg", 3, {"abc", "def", "g"}},
      {"", 10, {}},
      {"    ", 10, {}},
      {"text", 0, {}},
      // However wide the screen, a line keeps at most 123 characters.
      {"", 500, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapped(c.text, c.maxChars), c.lines) << "'" << c.text << "' in " << c.maxChars;
  }
  const std::string word(130, 'x');
  EXPECT_EQ(wrapped(word.c_str(), 500), (Lines{std::string(120, 'x') + "...", std::string(10, 'x')}));
  EXPECT_TRUE(wrapped(nullptr, 10).empty());
}

// The flag reports visible text beyond the last line that fits: "three" sets it to 1, while
// trailing blanks give 0.
TEST(MessageWrap, StopsAtCapacityAndSaysSo) {
  int more = 0;
  EXPECT_EQ(wrapped("one\ntwo\nthree", 10, &more, 2), (Lines{"one", "two"}));
  EXPECT_EQ(more, 1);
  EXPECT_EQ(wrapped("one\ntwo\n   ", 10, &more, 2), (Lines{"one", "two"}));
  EXPECT_EQ(more, 0);
}

bool within(const MessageRect& rect, int32_t width, int32_t height) {
  return rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= width && rect.y + rect.height <= height;
}

// Kind 7 is laid out like kind 0. For kind 2 the buttons do not follow the order of the hint, so
// each answer has to move together with its label.
TEST(MessageLayout, LabelsAndAnswersByKind) {
  struct Case {
    int32_t kind;
    const char* hint;
    std::vector<std::string> labels;
    std::vector<int32_t> answers;
  } cases[] = {
      {0, "Any Key-Continue", {"Any Key-Continue"}, {0}},
      {1, "Space-Stop Other-Cont.", {"Space-Stop", "Other-Cont"}, {1, 0}},
      {2, "Space-Stop Enter-Ignore Other-Cont.", {"Enter-Ignore", "Space-Stop", "Other-Cont"}, {2, 1, 0}},
      {7, "Any Key-Continue", {"Any Key-Continue"}, {0}},
  };
  static MessageLayout layout;
  for (const Case& c : cases) {
    messageLayout(&layout, 320, 480, 6, 9, "Error!", "text", c.kind, "Space", "Enter", 1);
    EXPECT_STREQ(layout.hint, c.hint);
    std::vector<std::string> labels;
    std::vector<int32_t> answers;
    for (int32_t i = 0; i < layout.buttonCount; i++) {
      labels.push_back(layout.buttons[i].label);
      answers.push_back(layout.buttons[i].answer);
      if (i) {
        EXPECT_GT(layout.buttons[i].rect.x, layout.buttons[i - 1].rect.x + layout.buttons[i - 1].rect.width);
      }
      EXPECT_GT(layout.buttons[i].rect.y, layout.frame.y + layout.frame.height);
    }
    EXPECT_EQ(labels, c.labels) << "kind " << c.kind;
    EXPECT_EQ(answers, c.answers) << "kind " << c.kind;
  }
}

TEST(MessageLayout, EverythingStaysOnTheScreen) {
  const std::string longText = [] {
    std::string text;
    for (int i = 0; i < 400; i++) text += "word" + std::to_string(i) + " ";
    return text;
  }();
  // Both texts must be too long for the largest screen: 320 x 480 in cells of 6 x 9 holds about 53
  // lines of 52 characters, some 2750, against 3000 and more here.
  const std::string oneWord(3000, 'w');
  struct Case {
    int32_t width, height, scale;
    const std::string* text;
  } cases[] = {
      {320, 480, 1, &longText}, {320, 480, 1, &oneWord}, {320, 480, 3, &longText},
      {1024, 768, 3, &oneWord}, {100, 60, 1, &longText},
  };
  static MessageLayout layout;
  for (const Case& c : cases) {
    for (int touch = 0; touch < 2; touch++) {
      messageLayout(&layout, c.width, c.height, 6 * c.scale, 9 * c.scale, "Error!", c.text->c_str(), 2,
                    "Space", "Enter", touch);
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " scale " << c.scale);
      EXPECT_TRUE(within(layout.frame, c.width, c.height));
      EXPECT_GT(layout.lineCount, 0);
      const MessageLine& last = layout.lines[layout.lineCount - 1];
      EXPECT_TRUE(last.ellipsis);  // the text goes on beyond the screen
      // One cell of the width stays free: 320 / 6 gives 53, less one is 52; at scale 3 it is 17
      // less one, 16.
      const int32_t maxChars = c.width / (6 * c.scale) - 1;
      for (int32_t i = 0; i < layout.lineCount; i++) {
        EXPECT_LE(layout.lines[i].length + (layout.lines[i].ellipsis ? 3 : 0), maxChars);
      }
      EXPECT_LE(layout.textY + layout.lineCount * layout.lineHeight, layout.box.y + layout.box.height);
      if (touch) {
        for (int32_t i = 0; i < layout.buttonCount; i++) {
          EXPECT_LE(layout.buttons[i].rect.y + layout.buttons[i].rect.height, c.height);
        }
      } else {
        EXPECT_LE(layout.hintY + layout.lineHeight, c.height);
      }
    }
  }
}

}  // namespace
