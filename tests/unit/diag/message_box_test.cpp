/*
 * Runs the message box without a real display or input. A table of device functions connects it to
 * a surface in memory and to a scripted player, and after a first look each pump of the events
 * plays one step of the script. Most tests hand a script to show() and then examine the answer,
 * the presented frames and the final pixels. The device functions find the player through one
 * global pointer, which the fixture sets before a test and clears after it. Other tests cover the
 * console question asked when there is no screen, and debug text on the application's surface.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include <ruq/debug.h>

#include "core/device.h"
#include "core/device_info.h"
#include "core/state.h"
#include "diag/debug.h"
#include "diag/message.h"
#include "diag/message_box.h"
#include "diag/message_devices.h"
#include "diag/message_layout.h"
#include "diag/text.h"
#include "display/pixel.h"
#include "guarded_surface.h"

namespace {

// What the player does between two frames of the box.
struct Step {
  std::vector<int32_t> keys;  // keys that go down
  int32_t touch = -1;         // a touch that goes down (pressed) or up
  int pressed = 0;
  int32_t x = 0, y = 0;
  // Flags for events sent in this step, after its keys and touch have been applied.
  int pause = 0, quit = 0;
};

// The screen and the input the box sees: a guarded surface in memory for the
// display, and key and touch states that the player's steps change, one step
// each time the box pumps the events.
struct Player {
  // Borrowed from the test, which must keep the surface alive while the box runs.
  GuardedSurface* screen = nullptr;
  std::vector<Step> steps;
  size_t next = 0;
  // The first pump takes no step, so a full run of n steps needs n + 1 pumps.
  int pumps = 0;
  // Bit 0x01 means held, 0x02 went down in this update, and in the touch states 0x04 went up in
  // this update. Key codes from the steps index this array directly, so they must be below 211.
  int32_t keys[211] = {};
  int32_t touchStates[10] = {}, touchX[10] = {}, touchY[10] = {};
  int touchInput = 0;
  std::vector<std::vector<uint32_t>> frames;  // every picture presented
  // Has no pixels until a test puts a surface here.
  ruqSurfaceDesc app{};
};
// The device table holds plain function pointers, which carry no context, so they reach the player
// through this global.
Player* player;

// Goes row by row, so pixel (x, y) is found at y * width + x. Row padding is left out, which lets
// surfaces of equal size be compared directly.
std::vector<uint32_t> pixelsOf(const GuardedSurface& surface) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < surface.height(); y++)
    for (int x = 0; x < surface.width(); x++) pixels.push_back(surface.at(x, y));
  return pixels;
}

ruqSurfaceDesc screen() { return player->screen->desc(); }
// Stores a copy, because the box goes on drawing into the same surface.
void present() { player->frames.push_back(pixelsOf(*player->screen)); }
ruqSurfaceDesc appSurface() { return player->app; }
// Does not sleep: progress comes from pump() alone, and the tests need no real time.
void waitFor(int32_t) {}
// Ages the states first, then plays the next step. A key that went down as 0x03 becomes 0x01,
// still held but no longer new, and a release of 0x04 becomes 0, so each change is reported as new
// for one update only.
void pump() {
  // An update: what went down or up before is old news.
  for (int32_t& state : player->keys) state &= 0x01;
  for (int32_t& state : player->touchStates) state &= 0x01;
  // The first pump is the box's look before its first frame.
  if (player->pumps++ == 0) return;
  // The script has run out while the box still waits. The quit request gets it out of its loop, so
  // the test fails instead of hanging.
  if (player->next == player->steps.size()) {
    ADD_FAILURE() << "the box is still waiting after the last step";
    core.quitRequest = 1;
    return;
  }
  const Step& step = player->steps[player->next++];
  for (int32_t key : step.keys) player->keys[key] = 0x03;
  if (step.touch >= 0) {
    // A release also carries its position, since the box has to know which button the finger left.
    player->touchStates[step.touch] = step.pressed ? 0x03 : 0x04;
    player->touchX[step.touch] = step.x;
    player->touchY[step.touch] = step.y;
  }
  if (step.pause) deviceEvent(DEVICE_EVENT_PAUSE, nullptr);
  if (step.quit) core.quitRequest = 1;
}
int32_t keyState(int32_t key) { return player->keys[key]; }
// Returns 0 for a key with a name and 1 for one without. The two names are passed to messageLayout
// in the tests as well and must stay the same there, or computed positions may no longer match the
// drawn box.
int32_t keyName(char* buffer, int32_t key, int32_t size) {
  const char* name = key == 200 ? "Space" : key == 201 ? "Enter" : nullptr;
  if (!name) return 1;
  snprintf(buffer, size_t(size), "%s", name);
  return 0;
}
int touchInput() { return player->touchInput; }
int32_t touchState(int32_t touch) { return player->touchStates[touch]; }
int32_t touchXOf(int32_t touch) { return player->touchX[touch]; }
int32_t touchYOf(int32_t touch) { return player->touchY[touch]; }
// Clears the held bit too, which the aging in pump() never does.
void releaseKeys() {
  for (int32_t& state : player->keys) state = 0;
}

const MessageDevices kDevices = {
    .screen = screen,
    .present = present,
    .appSurface = appSurface,
    .pump = pump,
    .wait = waitFor,
    .keyState = keyState,
    .keyName = keyName,
    .touchInput = touchInput,
    .touchState = touchState,
    .touchX = touchXOf,
    .touchY = touchYOf,
    .releaseKeys = releaseKeys,
};

// Both the default text of show() and the text that button() lays out, so the rectangles computed
// there fit the box on the screen.
constexpr const char* kText =
    "Could not open \"rom://data/level1.dat\": no such file. Put the file in the game's data folder, "
    "or set [RUQ] \"DataPath\" to the folder that holds it.\n"
    "Called from ruqFileOpen.";

class MessageBox : public ::testing::Test {
 protected:
  // The quit request and the device state are global and may be left over from an earlier test, so
  // both are reset. The player is set before the device table, whose functions dereference it. A
  // failed start ends SetUp and skips the test body.
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS | SW_DEBUG), 0);
    core.quitRequest = 0;
    core.deviceState = DEVICE_STATE_RUNNING;
    player = &player_;
    messageDevicesSet(&kDevices);
  }
  // The table is disconnected before the player goes away, so that no device function is reached
  // with a null player.
  void TearDown() override {
    messageDevicesSet(nullptr);
    core.quitRequest = 0;
    core.deviceState = DEVICE_STATE_RUNNING;
    devicesStop(DEVICES_ALL);
    player = nullptr;
  }

  // Shows a box of `kind` on `surface` while the player takes `steps`.
  int show(GuardedSurface& surface, int kind, std::vector<Step> steps, const char* text = kText) {
    // Key and touch states are not reset here. A release left from the previous run is aged away
    // by the first pump, and held keys are expected to be gone because the box releases them on
    // closing.
    player_.screen = &surface;
    player_.steps = std::move(steps);
    player_.next = 0;
    player_.pumps = 0;
    player_.frames.clear();
    const int answer = errorBox("Error!", text, kind);
    // Catches a box that closes too early; pump() catches the opposite, one that waits too long.
    EXPECT_EQ(player_.next, player_.steps.size()) << "steps the box never took";
    EXPECT_TRUE(surface.guardsIntact());
    return answer;
  }

  // Where the layout puts the button with `answer` on a 320 x 480 screen.
  static MessageRect button(int kind, int32_t answer) {
    static MessageLayout layout;
    // Size, text, kind and key names have to equal what show() runs with. The final 1 stands for
    // touch input, so tests using these rectangles set touchInput to 1 as well.
    messageLayout(&layout, 320, 480, 6, 9, "Error!", kText, kind, "Space", "Enter", 1);
    for (int32_t i = 0; i < layout.buttonCount; i++) {
      if (layout.buttons[i].answer == answer) return layout.buttons[i].rect;
    }
    ADD_FAILURE() << "no button answers " << answer;
    // Lets the test run on after the recorded failure, with an empty rectangle.
    return {};
  }
  // Aims at the middle of the rectangle, well away from its edges.
  static Step touchAt(const MessageRect& rect, int pressed, int32_t touch = 0) {
    Step step;
    step.touch = touch;
    step.pressed = pressed;
    step.x = rect.x + rect.width / 2;
    step.y = rect.y + rect.height / 2;
    return step;
  }

  // A new fixture object is made for each test, so keys, touches and frames start out empty.
  Player player_;
};

Step keys(std::vector<int32_t> codes) {
  Step step;
  step.keys = std::move(codes);
  return step;
}

// ---- Answers

TEST_F(MessageBox, KeysAnswerByKind) {
  // Codes 200 and 201 go down together with an ordinary key in most rows, and the answer must
  // follow the code, not the ordinary key. 201 means ignore only for the kind that offers it and
  // otherwise continue. The row with key 0 shows that the lowest index is looked at too.
  struct Case {
    int kind;
    std::vector<int32_t> keys;  // 200 and 201 go down with a key mapped to them
    int answer;
  } cases[] = {
      {MESSAGE_STOP, {200, 8}, ANSWER_STOP},
      {MESSAGE_STOP, {201, 1}, ANSWER_CONTINUE},
      {MESSAGE_STOP, {23}, ANSWER_CONTINUE},
      {MESSAGE_STOP_IGNORE, {200, 8}, ANSWER_STOP},
      {MESSAGE_STOP_IGNORE, {201, 1}, ANSWER_IGNORE},
      {MESSAGE_STOP_IGNORE, {199}, ANSWER_CONTINUE},
      {MESSAGE_STOP_IGNORE, {0}, ANSWER_CONTINUE},
      {MESSAGE_INFO, {200, 8}, ANSWER_CONTINUE},
      {MESSAGE_INFO, {201, 1}, ANSWER_CONTINUE},
  };
  GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
  for (const Case& c : cases) {
    // Frames without input keep the box waiting.
    EXPECT_EQ(show(surface, c.kind, {Step{}, Step{}, keys(c.keys)}), c.answer)
        << "kind " << c.kind << " key " << c.keys[0];
  }
}

// Each case presses, idles for one frame and then releases. If the press itself answered, the
// later steps would stay untaken and show() would report them.
TEST_F(MessageBox, ATouchButtonAnswersWhenReleasedOnIt) {
  player_.touchInput = 1;
  GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
  struct Case {
    int kind;
    int32_t answer;
  } cases[] = {{2, 2}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 0}};
  for (const Case& c : cases) {
    const MessageRect rect = button(c.kind, c.answer);
    EXPECT_EQ(show(surface, c.kind, {touchAt(rect, 1), Step{}, touchAt(rect, 0)}), c.answer)
        << "kind " << c.kind;
  }
  // A touch released outside every button answers nothing; another finger
  // may answer.
  const MessageRect stop = button(2, 1);
  // Moves the release 30 pixels above the top of the button. Neither release in this script
  // follows a press, so a release on a button is enough to answer.
  Step outside = touchAt(stop, 0);
  outside.y = stop.y - 30;
  EXPECT_EQ(show(surface, 2, {outside, touchAt(stop, 0, 3)}), ANSWER_STOP);
  // Keys still answer while there are buttons.
  EXPECT_EQ(show(surface, 2, {keys({201, 1})}), ANSWER_IGNORE);
}

uint32_t rgb565(int r, int g, int b) { return pixelPack(RUQ_PIXEL_RGB565, r, g, b); }

// The same finger presses the button, slides away while still down, and is then lifted on the
// other button, which gives the answer.
TEST_F(MessageBox, AButtonTurnsGreenWhilePressedOnIt) {
  player_.touchInput = 1;
  GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
  const MessageRect stop = button(1, 1), other = button(1, 0);
  Step elsewhere = touchAt(other, 1);
  elsewhere.x = 2, elsewhere.y = 2;
  ASSERT_EQ(show(surface, 1, {touchAt(stop, 1), elsewhere, touchAt(other, 0)}), ANSWER_CONTINUE);
  // Frame 0 is drawn before the first step, frame 1 after the press and frame 2 after the slide.
  // The release closes the box without a frame of its own.
  ASSERT_EQ(player_.frames.size(), 4u);  // three frames and the dimmed picture
  auto at = [&](size_t frame, int32_t x, int32_t y) { return player_.frames[frame][size_t(y * 320 + x)]; };
  // A corner of the button, inside its 4-pixel margin around the label.
  const uint32_t red = rgb565(255, 0, 0), green = rgb565(0, 255, 0);
  EXPECT_EQ(at(0, stop.x + 1, stop.y + 1), red);
  EXPECT_EQ(at(1, stop.x + 1, stop.y + 1), green);
  EXPECT_EQ(at(1, other.x + 1, other.y + 1), red);
  // The finger moved off the button: red again.
  EXPECT_EQ(at(2, stop.x + 1, stop.y + 1), red);
}

// A pause makes the box answer stop, and that refusal outlasts the pause until the Debug device is
// started again.
TEST_F(MessageBox, APauseStopsThisBoxAndEveryLaterOne) {
  GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
  Step pause;
  pause.pause = 1;
  EXPECT_EQ(show(surface, MESSAGE_INFO, {Step{}, pause}), ANSWER_STOP);
  // Set back to running, so that the refusal below cannot be put down to the device state.
  core.deviceState = DEVICE_STATE_RUNNING;
  surface.fill(0x1234);
  // The script is empty, the pump count must be zero and the flat fill must survive: the second
  // box may neither look at input nor draw.
  EXPECT_EQ(show(surface, MESSAGE_STOP_IGNORE, {}), ANSWER_STOP);
  EXPECT_EQ(player_.pumps, 0);
  EXPECT_EQ(pixelsOf(surface), std::vector<uint32_t>(320 * 480, 0x1234));
  // A new start of the Debug device (the next module) shows boxes again.
  devicesStop(SW_DEBUG);
  ASSERT_EQ(devicesStart(SW_DEBUG), 0);
  EXPECT_EQ(show(surface, MESSAGE_STOP, {keys({200})}), ANSWER_STOP);
}

// pump() depends on this behaviour as well, since it uses the same request to end a box whose
// script has run out.
TEST_F(MessageBox, AQuitAnswersContinue) {
  GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
  Step quit;
  quit.quit = 1;
  EXPECT_EQ(show(surface, MESSAGE_STOP_IGNORE, {quit}), ANSWER_CONTINUE);
}

TEST_F(MessageBox, TheKeysHeldAreReleasedWhenItCloses) {
  GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
  ASSERT_EQ(show(surface, MESSAGE_STOP, {keys({200, 8})}), ANSWER_STOP);
  // No step lets key 8 go, so without the box's own release it would still be down.
  EXPECT_EQ(player_.keys[8], 0);
}

// ---- The picture

// The application's picture: every pixel different from its neighbours.
void paintApplication(GuardedSurface& surface) {
  // Values differ by 7 between columns and by 131 between rows, and the mask cannot make such
  // neighbours equal. The added 1 keeps the top left pixel apart from a blank surface.
  for (int y = 0; y < surface.height(); y++)
    for (int x = 0; x < surface.width(); x++) surface.set(x, y, uint32_t(x * 7 + y * 131 + 1) & 0x7FFF);
}

TEST_F(MessageBox, ClosesOnTheApplicationsPictureBehindAGreyMesh) {
  const ruqPixelType types[] = {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888};
  for (ruqPixelType type : types) {
    GuardedSurface surface(type, 320, 480);
    paintApplication(surface);
    const std::vector<uint32_t> before = pixelsOf(surface);
    ASSERT_EQ(show(surface, MESSAGE_STOP, {keys({23})}), ANSWER_CONTINUE);
    const uint32_t grey = pixelPack(type, 128, 128, 128);
    // Mismatches are counted, because a separate failure for each of 153600 pixels would bury the
    // report.
    int wrong = 0;
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 320; x++) {
        // Pixels with an odd x + y turn grey and the others must be exactly as before: (0, 0)
        // keeps its value and (1, 0) is grey. The picture beneath the box therefore has to come
        // back unharmed.
        const uint32_t expected = (x + y) % 2 ? grey : before[size_t(y * 320 + x)];
        wrong += surface.at(x, y) != expected;
      }
    EXPECT_EQ(wrong, 0) << "type " << type;
    EXPECT_EQ(player_.frames.back(), pixelsOf(surface)) << "the dimmed picture is presented";
  }
}

// The expected pictures are PPM images, gzip-compressed, in tests/unit/diag/data.
// ZV_UPDATE_GOLDEN=1 in the environment writes them anew from what the box
// draws (look at them before committing them).
std::vector<uint8_t> rgbOf(const std::vector<uint32_t>& frame, ruqPixelType type) {
  // Gives three bytes per pixel in the red, green, blue order of PPM, so frames of both pixel
  // types can be compared byte by byte.
  std::vector<uint8_t> rgb;
  for (uint32_t pixel : frame) {
    const PixelColour colour = pixelUnpack(type, pixel);
    rgb.push_back(colour.r), rgb.push_back(colour.g), rgb.push_back(colour.b);
  }
  return rgb;
}

// ZV_DIAG_DATA has to be defined by the build as a string naming the directory of the pictures.
std::string goldenPath(const std::string& name) { return std::string(ZV_DIAG_DATA) + "/" + name + ".ppm.gz"; }

// Returns false if the file cannot be opened, has another header or is too short; the buffer is
// then no usable picture.
bool readGolden(const std::string& name, std::vector<uint8_t>* rgb) {
  gzFile file = gzopen(goldenPath(name).c_str(), "rb");
  if (!file) return false;
  char header[32];
  // Compared byte for byte with what writeGolden() puts out, so a PPM with other spacing or a
  // comment line is refused.
  const char expected[] = "P6\n320 480\n255\n";
  bool ok = gzread(file, header, sizeof expected - 1) == int(sizeof expected - 1) &&
            memcmp(header, expected, sizeof expected - 1) == 0;
  rgb->assign(320 * 480 * 3, 0);
  ok = ok && gzread(file, rgb->data(), unsigned(rgb->size())) == int(rgb->size());
  gzclose(file);
  return ok;
}

void writeGolden(const std::string& name, const std::vector<uint8_t>& rgb) {
  gzFile file = gzopen(goldenPath(name).c_str(), "wb9");
  // Leaves only this helper on failure; the caller goes on and tries to read the picture.
  ASSERT_NE(file, nullptr);
  gzputs(file, "P6\n320 480\n255\n");
  gzwrite(file, rgb.data(), unsigned(rgb.size()));
  // Closing flushes the compressed data, so a picture can be read back only after this.
  gzclose(file);
}

TEST_F(MessageBox, EachKindAsExpected) {
  struct Case {
    const char* name;
    int kind;
    int touch;
  } cases[] = {
      {"box_kind0", MESSAGE_INFO, 0},
      {"box_kind1", MESSAGE_STOP, 0},
      {"box_kind2", MESSAGE_STOP_IGNORE, 0},
      {"box_kind2_touch", MESSAGE_STOP_IGNORE, 1},
  };
  const bool update = getenv("ZV_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_.touchInput = c.touch;
    GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
    paintApplication(surface);
    // Key 23 has no special meaning, so it closes each of the kinds with the same answer.
    ASSERT_EQ(show(surface, c.kind, {keys({23})}), ANSWER_CONTINUE);
    // The first frame is the open box before any step; the last one would be the dimmed picture
    // left on closing.
    const std::vector<uint8_t> drawn = rgbOf(player_.frames.front(), RUQ_PIXEL_RGB565);
    // After an update the comparison below reads back what was just written, so it says nothing
    // about whether the picture is right.
    if (update) writeGolden(c.name, drawn);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(readGolden(c.name, &expected)) << goldenPath(c.name);
    int wrong = 0;
    for (size_t i = 0; i < drawn.size(); i += 3) wrong += memcmp(&drawn[i], &expected[i], 3) != 0;
    EXPECT_EQ(wrong, 0) << "pixels unlike the expected picture";

    // The same box on a 32-bit screen is the same picture in more bits.
    GuardedSurface wide(RUQ_PIXEL_XRGB8888, 320, 480);
    // This surface is not painted beforehand, so a match also shows that the application's picture
    // does not shine through an open box. show() clears the frames, which is why `drawn` is a
    // separate copy.
    ASSERT_EQ(show(wide, c.kind, {keys({23})}), ANSWER_CONTINUE);
    const std::vector<uint8_t> wideRgb = rgbOf(player_.frames.front(), RUQ_PIXEL_XRGB8888);
    wrong = 0;
    // RGB565 keeps five bits of red and blue and six of green, so only the top five bits of each
    // byte are compared; 0x14 counts as 0x10.
    for (size_t i = 0; i < wideRgb.size(); i++) wrong += (wideRgb[i] & 0xF8) != (drawn[i] & 0xF8);
    EXPECT_EQ(wrong, 0) << "the 32-bit box differs from the 16-bit one";
  }
}

TEST_F(MessageBox, ColoursOfTheElements) {
  GuardedSurface surface(RUQ_PIXEL_XRGB8888, 320, 480);
  ASSERT_EQ(show(surface, MESSAGE_STOP, {keys({23})}), ANSWER_CONTINUE);
  static MessageLayout layout;
  // The final 0 matches touchInput, which is off here, so the layout has the key hint whose colour
  // is checked below.
  messageLayout(&layout, 320, 480, 6, 9, "Error!", kText, MESSAGE_STOP, "Space", "Enter", 0);
  const std::vector<uint32_t>& frame = player_.frames.front();
  // Masks off the top byte of XRGB8888, which carries no colour.
  auto rgb = [&](int32_t x, int32_t y) { return frame[size_t(y * 320 + x)] & 0xFFFFFF; };
  EXPECT_EQ(rgb(0, 0), 0x808080u);
  EXPECT_EQ(rgb(319, 479), 0x808080u);
  EXPECT_EQ(rgb(layout.frame.x, layout.frame.y), 0xFFFFFFu);
  EXPECT_EQ(rgb(layout.frame.x + 1, layout.frame.y + layout.frame.height - 1), 0xFFFFFFu);
  EXPECT_EQ(rgb(layout.box.x, layout.box.y), 0x141414u);
  // Somewhere in each text line's cells: its colour.
  auto hasColour = [&](int32_t x0, int32_t y0, int32_t cells, uint32_t colour) {
    // Searches seven rows of 6-pixel cells for one pixel of the colour, so the check does not
    // depend on the shapes of the letters.
    for (int32_t y = y0; y < y0 + 7; y++)
      for (int32_t x = x0; x < x0 + cells * 6; x++)
        if (rgb(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(hasColour(layout.titleX, layout.titleY, 6, 0x8080FFu));
  EXPECT_TRUE(hasColour(layout.textX, layout.textY, 10, 0xFFFFFFu));
  EXPECT_TRUE(hasColour(layout.hintX, layout.hintY, 10, 0xFF8080u));
}

TEST_F(MessageBox, TheMessageIsDrawnAsWrittenBackticksIncluded) {
  GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
  // The backticks are followed by letters that could be taken for commands; they must appear as
  // plain characters.
  const char* text = "a `x00ff00 b `i c";
  ASSERT_EQ(show(surface, MESSAGE_INFO, {keys({23})}, text), ANSWER_CONTINUE);
  static MessageLayout layout;
  messageLayout(&layout, 320, 480, 6, 9, "Error!", text, MESSAGE_INFO, "Space", "Enter", 0);
  // The line drawn by itself, character for character, in white.
  GuardedSurface line(RUQ_PIXEL_RGB565, 320, 480);
  const ruqSurfaceDesc lineDesc = line.desc();
  for (size_t i = 0; text[i]; i++) {
    // Passing one character per call keeps a backtick from ever being seen together with what
    // follows it.
    const char one[2] = {text[i], 0};
    textDraw(&lineDesc, layout.textX + int32_t(i) * 6, layout.textY, one);
  }
  // The text has 17 characters in cells 6 pixels wide. Every pixel of them is compared, background
  // included.
  for (int y = layout.textY; y < layout.textY + 7; y++)
    for (int x = layout.textX; x < layout.textX + 17 * 6; x++)
      ASSERT_EQ(player_.frames.front()[size_t(y * 320 + x)], line.at(x, y)) << x << "," << y;
}

TEST_F(MessageBox, LongTextsStayOnTheScreen) {
  std::string words;
  for (int i = 0; i < 2000; i++) words += "word ";
  // Has no space at which a line could be broken, unlike the repeated words.
  const std::string oneWord(5000, 'W');
  struct Case {
    int width, height, scale;
    const std::string* text;
  } cases[] = {
      {320, 480, 1, &words}, {320, 480, 1, &oneWord}, {320, 480, 4, &oneWord},
      {33, 17, 1, &words},   {7, 7, 1, &oneWord},     {640, 24, 2, &words},
  };
  for (const Case& c : cases) {
    for (int touch = 0; touch < 2; touch++) {
      player_.touchInput = touch;
      ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, c.scale);
      GuardedSurface surface(RUQ_PIXEL_RGB565, c.width, c.height);
      // Even on a 7 x 7 screen, only just wider than one character cell, the box must still take
      // its key. show() checks the guard bytes, which is where drawing off the screen would show.
      EXPECT_EQ(show(surface, MESSAGE_STOP_IGNORE, {keys({201})}, c.text->c_str()), ANSWER_IGNORE)
          << c.width << "x" << c.height;
    }
  }
}

// ---- Without a screen

std::string withConsole(const std::string& input, const std::function<void()>& body) {
  // Sends earlier output to the real stdout; otherwise it would end up in the captured text.
  fflush(stdout);
  int savedIn = dup(0), savedOut = dup(1);
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  // All the input is written before anyone reads it, so it has to fit into the pipe's buffer or
  // this call would block.
  EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
  // With the write end closed, reading past the input gives end of file instead of waiting
  // forever.
  close(in[1]);
  dup2(in[0], 0), close(in[0]);
  dup2(out[1], 1), close(out[1]);
  // Drops input that stdio had buffered from the real stdin and clears a sticky end-of-file mark,
  // so the body reads from the pipe.
  __fpurge(stdin);
  clearerr(stdin);
  body();
  // Must come before descriptor 1 is restored, or buffered output would miss the pipe.
  fflush(stdout);
  dup2(savedIn, 0), close(savedIn);
  // Also closes the last write end of the pipe, so the read loop below meets end of file. Output
  // is read only now, so the body's text must fit into the pipe's buffer.
  dup2(savedOut, 1), close(savedOut);
  __fpurge(stdin);
  clearerr(stdin);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
  close(out[0]);
  return text;
}

TEST_F(MessageBox, WithoutAScreenTheConsoleAsks) {
  devicesStop(SW_DEBUG);  // the console asks only before the debug output exists
  int answer = -1;
  messageDevicesSet(nullptr);
  EXPECT_EQ(withConsole("n\n", [&] { answer = messageBoxPresent("no display yet", MESSAGE_STOP); }),
            "no display yet\nContinue? (Y/n) ");
  EXPECT_EQ(answer, ANSWER_STOP);
  // A screen without pixels (headless, or before the video mode) is no screen.
  messageDevicesSet(&kDevices);
  player_.screen = nullptr;
  MessageDevices noPixels = kDevices;
  // Size and pitch are plausible and only the pixel pointer is null, so that pointer alone must
  // decide that there is no screen.
  noPixels.screen = [] { return ruqSurfaceDesc{320, 480, 640, RUQ_PIXEL_RGB565, nullptr}; };
  messageDevicesSet(&noPixels);
  EXPECT_EQ(withConsole("i\n", [&] { answer = messageBoxPresent("still none", MESSAGE_STOP_IGNORE); }),
            "still none\nContinue? (Y/n/i) ");
  EXPECT_EQ(answer, ANSWER_IGNORE);
}

TEST_F(MessageBox, IsThePresenterOfErrorMessages) {
  GuardedSurface surface(RUQ_PIXEL_RGB565, 320, 480);
  // This test bypasses show(), so it sets up the screen and the script itself; the counters are
  // still zero in a new fixture.
  player_.screen = &surface;
  player_.steps = {keys({200})};
  errorSetPresenter(messageBoxPresent);
  EXPECT_EQ(errorShow(MESSAGE_STOP, "through the presenter"), ANSWER_STOP);
  // The presenter is global and would otherwise stay in place for later tests.
  errorSetPresenter(nullptr);
  // The console could have answered too; a presented frame proves that the box was drawn.
  EXPECT_FALSE(player_.frames.empty());
}

// ---- Debug text on the application's surface

TEST_F(MessageBox, DebugTextIsDrawnOnTheApplicationsSurface) {
  GuardedSurface app(RUQ_PIXEL_RGB565, 64, 40), expected(RUQ_PIXEL_RGB565, 64, 40);
  player_.app = app.desc();
  ruqDebugDrawText(3, 2, "wrapped debug text", 1);
  const ruqSurfaceDesc expectedDesc = expected.desc();
  // Draws the same text straight onto a second surface, which serves as the expected picture.
  textPrint(&expectedDesc, 3, 2, "wrapped debug text", 1);
  EXPECT_EQ(pixelsOf(app), pixelsOf(expected));
  // Without this, two blank surfaces would pass as equal.
  EXPECT_NE(pixelsOf(app), std::vector<uint32_t>(64 * 40, 0));
  EXPECT_TRUE(app.guardsIntact());
  // Before the devices are connected there is nowhere to draw.
  messageDevicesSet(nullptr);
  GuardedSurface untouched(RUQ_PIXEL_RGB565, 64, 40);
  // The player still offers a valid surface, so only the missing connection can keep it blank.
  player_.app = untouched.desc();
  ruqDebugDrawText(0, 0, "nothing", 0);
  EXPECT_EQ(pixelsOf(untouched), std::vector<uint32_t>(64 * 40, 0));
}

}  // namespace
