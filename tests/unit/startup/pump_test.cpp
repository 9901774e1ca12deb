// The event pump on SDL's own queue (dummy video driver): events pushed with
// SDL_PushEvent reach the input devices and the Device device.
#include <SDL.h>

#include <string>
#include <vector>

#include <ruq/accelerometer.h>
#include <ruq/device.h>

#include "../input/input_fixture.h"
#include "core/device_info.h"
#include "diag/message.h"
#include "input/keyboard.h"
#include "platform/pdl.h"
#include "startup/pump.h"

namespace {

// Device callbacks, raised at once or queued: the number, and for the
// volume callbacks their two bytes.
struct DeviceCall {
  int32_t number;
  int32_t up;
  // EXPECT_EQ on vectors of calls needs this, and the printer below makes a failure readable, for
  // example "device17/1".
  bool operator==(const DeviceCall& other) const { return number == other.number && up == other.up; }
};
std::ostream& operator<<(std::ostream& out, const DeviceCall& call) {
  return out << "device" << call.number << "/" << call.up;
}
// Shared by the recorders below, in the order the callbacks run. Pump::SetUp empties it, and
// takeDeviceCalls empties it after each look.
std::vector<DeviceCall> deviceCalls;

// A callback is not told its own number, so each number gets its own instance of this template.
// Only the volume callbacks have their data read. For the others the value stays -1, which is what
// the expected lists hold for pause, resume and quit.
template <int32_t Number>
int32_t recordDevice(void* data, void*) {
  int32_t up = -1;
  if (Number == DEVICE_CALLBACK_VOLUME_UP || Number == DEVICE_CALLBACK_VOLUME_DOWN) {
    up = static_cast<const uint8_t*>(data)[0];
  }
  deviceCalls.push_back({Number, up});
  return 0;
}

std::vector<std::string> messages;
// Answers every message with "continue", so a report from the pump does not stop the test.
int presentMessage(const char* text, int) {
  messages.push_back(text);
  return ANSWER_CONTINUE;
}

// The press state follows from the type, so the two cannot disagree. The unicode value is the
// typed character, and 0 means the event carries none.
SDL_Event keyboardEvent(uint8_t type, int32_t symbol, uint16_t unicode = 0) {
  SDL_Event event = {};
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = SDLKey(symbol);
  event.key.keysym.unicode = unicode;
  return event;
}
SDL_Event down(int32_t symbol, uint16_t unicode = 0) { return keyboardEvent(SDL_KEYDOWN, symbol, unicode); }
SDL_Event up(int32_t symbol) { return keyboardEvent(SDL_KEYUP, symbol); }

// As in SDL 1.2, gain is 0 for a loss and 1 for a gain, and state is a mask that can name several
// kinds of focus in one event.
SDL_Event activeEvent(uint8_t gain, uint8_t state) {
  SDL_Event event = {};
  event.type = SDL_ACTIVEEVENT;
  event.active.gain = gain;
  event.active.state = state;
  return event;
}

// The tests use the device number in `which` as the finger number: 0 for the first finger, 1 for
// the second.
SDL_Event mouseMotion(uint8_t which, uint16_t x, uint16_t y) {
  SDL_Event event = {};
  event.type = SDL_MOUSEMOTION;
  event.motion.which = which;
  event.motion.x = x;
  event.motion.y = y;
  return event;
}

SDL_Event mouseButton(uint8_t type, uint8_t which, uint16_t x, uint16_t y, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event event = {};
  event.type = type;
  event.button.which = which;
  event.button.button = button;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = x;
  event.button.y = y;
  return event;
}

SDL_Event axisEvent(uint8_t axis, int16_t value) {
  SDL_Event event = {};
  event.type = SDL_JOYAXISMOTION;
  event.jaxis.axis = axis;
  event.jaxis.value = value;
  return event;
}

SDL_Event joystickButton(uint8_t type, uint8_t button) {
  SDL_Event event = {};
  event.type = type;
  event.jbutton.button = button;
  event.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  return event;
}

// Only the type is set and the rest stays zero. This serves events without further data, such as
// SDL_QUIT, and plain type numbers the pump does not know.
SDL_Event typed(uint8_t type) {
  SDL_Event event = {};
  event.type = type;
  return event;
}

class Pump : public InputTest {
 protected:
  void SetUp() override {
    // SDL must be running before a test pushes anything, because the event queue comes with it.
    // TearDown shuts it down last.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    InputTest::SetUp();
    deviceCalls.clear();
    messages.clear();
    errorSetPresenter(presentMessage);
  }
  void TearDown() override {
    errorSetPresenter(nullptr);
    // The assumed accelerometer, the device state and the quit request live outside the fixture,
    // so a test that leaves the device paused or quitting would otherwise affect the next one.
    platformAssumeAccelerometer(0);
    core.deviceState = DEVICE_STATE_RUNNING;
    core.quitRequest = 0;
    InputTest::TearDown();
    SDL_Quit();
  }
  void start(const std::string& settings, uint32_t devices = SW_KEYBOARD | SW_POINTER) override {
    // The base start runs first and the callbacks are registered after it, so a test that starts
    // again with other settings still has all five recorded.
    InputTest::start(settings, devices);
    ruqDeviceRegister(DEVICE_CALLBACK_PAUSE, recordDevice<DEVICE_CALLBACK_PAUSE>, nullptr);
    ruqDeviceRegister(DEVICE_CALLBACK_RESUME, recordDevice<DEVICE_CALLBACK_RESUME>, nullptr);
    ruqDeviceRegister(DEVICE_CALLBACK_QUIT, recordDevice<DEVICE_CALLBACK_QUIT>, nullptr);
    ruqDeviceRegister(DEVICE_CALLBACK_VOLUME_UP, recordDevice<DEVICE_CALLBACK_VOLUME_UP>, nullptr);
    ruqDeviceRegister(DEVICE_CALLBACK_VOLUME_DOWN, recordDevice<DEVICE_CALLBACK_VOLUME_DOWN>, nullptr);
  }
  static void push(const std::vector<SDL_Event>& events) {
    // SDL_PushEvent takes a pointer to a non-const event, hence the loop's copy. SDL stores its
    // own copy in the queue, so the local one may go away.
    for (SDL_Event event : events) ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
  }
  // Returns the calls since the last look and empties the list, so each check covers just the
  // steps before it.
  static std::vector<DeviceCall> takeDeviceCalls() {
    std::vector<DeviceCall> calls = deviceCalls;
    deviceCalls.clear();
    return calls;
  }
};

TEST_F(Pump, KeyEventsReachTheKeyboard) {
  // The expected lists fix the order within one press: the key itself, then the keys it also
  // stands for, then the character. Letters are numbered from 23 for 'a', so 'b' is 24.
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<Delivered> expected;
  } const cases[] = {
      {"a letter and its character", {down('b', 'b'), up('b')},
       {keyCall(24, 1), charCall('b'), keyCall(24, 0)}},
      {"a letter that is also an abstract key", {down('a', 'A')},
       {keyCall(23, 1), keyCall(204, 1), charCall('A')}},
      {"escape is the left soft key", {down(SDLK_ESCAPE)}, {keyCall(73, 1), keyCall(210, 1)}},
      {"F1 is also the left soft key", {down(SDLK_F1), up(SDLK_F1)},
       {keyCall(49, 1), keyCall(73, 1), keyCall(210, 1), keyCall(49, 0), keyCall(73, 0), keyCall(210, 0)}},
      {"F2 is also Ok", {down(SDLK_F2)}, {keyCall(50, 1), keyCall(78, 1), keyCall(208, 1)}},
      {"F3 is also the right soft key", {down(SDLK_F3)}, {keyCall(51, 1), keyCall(72, 1), keyCall(209, 1)}},
      {"symbol 231 is no key", {down(231), up(231)}, {}},
      {"a character without a key", {down(0, 0x00E9)}, {charCall(0xE9)}},
      {"no character on a release", {keyboardEvent(SDL_KEYUP, 'b', 'b')}, {}},
      {"right shift", {down(SDLK_RSHIFT)}, {keyCall(102, 1)}},
  };
  for (const Case& c : cases) {
    // Several cases end with a key still down, so each one starts the devices anew.
    start("KeyboardCharDisabledAtStart = 0\n");
    push(c.events);
    platformPump(0);
    EXPECT_EQ(deliver(), c.expected) << c.what;
  }
}

TEST_F(Pump, VolumeAndPowerKeys) {
  // The minus key is never released, yet its callback is expected, and the plus key gives one call
  // for a press and a release: these keys tell on the press.
  push({down(SDLK_KP_PLUS), up(SDLK_KP_PLUS), down(SDLK_KP_MINUS)});
  platformPump(0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{keyCall(69, 1), keyCall(69, 0), keyCall(70, 1)}));
  EXPECT_EQ(takeDeviceCalls(), (std::vector<DeviceCall>{{17, 1}, {18, 0}}));

  // The power key acts as a quit request: it sets the flag and raises the quit callback.
  push({down(SDLK_POWER)});
  platformPump(0);
  EXPECT_EQ(core.quitRequest, 1);
  EXPECT_EQ(takeDeviceCalls(), (std::vector<DeviceCall>{{DEVICE_CALLBACK_QUIT, -1}}));
}

TEST_F(Pump, TheKeyboardsUpdatePumps) {
  push({down('b')});
  // No platformPump here: the update itself must fetch the pushed event from SDL's queue.
  ASSERT_EQ(ruqKeyboardUpdate(), 0);
  EXPECT_EQ(ruqKeyboardGetState(24), 0x03);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{keyCall(24, 1)}));
}

TEST_F(Pump, TheVolumeKeysOfTheKeyboardTellOnRelease) {
  // keyEvent goes straight to the keyboard, past SDL's queue. Unlike the keypad keys above, keys
  // 80 and 81 raise nothing while they go down.
  keyEvent(80, 1);
  keyEvent(81, 1);
  deliver();
  EXPECT_TRUE(takeDeviceCalls().empty());
  // Released in the opposite order to the presses, so the expected list shows that the callbacks
  // follow the releases: 18 for key 81, then 17 for key 80.
  keyEvent(81, 0);
  keyEvent(80, 0);
  deliver();
  EXPECT_EQ(takeDeviceCalls(), (std::vector<DeviceCall>{{18, 0}, {17, 1}}));
}

TEST_F(Pump, MouseEventsReachThePointerAsFingers) {
  // Finger 0 gives both a touch call and a plain pointer call for each event, while finger 1 gives
  // touch calls only. The five events therefore make eight calls.
  push({mouseMotion(0, 10, 20), mouseButton(SDL_MOUSEBUTTONDOWN, 0, 10, 20),
        mouseButton(SDL_MOUSEBUTTONDOWN, 1, 30, 40), mouseMotion(1, 31, 41),
        mouseButton(SDL_MOUSEBUTTONUP, 0, 11, 21)});
  platformPump(0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{
                           touchMotionCall(0, 10, 20), motionCall(10, 20),
                           touchCall(0, 1, 10, 20), buttonCall(0, 1, 10, 20),
                           touchCall(1, 1, 30, 40), touchMotionCall(1, 31, 41),
                           touchCall(0, 0, 11, 21), buttonCall(0, 0, 11, 21)}));
  ruqPointerUpdate();
  EXPECT_EQ(ruqPointerGetTouchState(1), 0x03);
  EXPECT_EQ(ruqPointerGetState(0), 0x06);
}

// Only the left button is the finger: the wheel's clicks, the right and the
// middle button reach the game as nothing at all.
TEST_F(Pump, OnlyTheLeftButtonIsAFinger) {
  for (uint8_t button : {uint8_t(SDL_BUTTON_WHEELUP), uint8_t(SDL_BUTTON_WHEELDOWN), uint8_t(SDL_BUTTON_RIGHT),
                         uint8_t(SDL_BUTTON_MIDDLE)}) {
    SCOPED_TRACE(testing::Message() << "button " << int(button));
    push({mouseButton(SDL_MOUSEBUTTONDOWN, 0, 10, 20, button), mouseButton(SDL_MOUSEBUTTONUP, 0, 10, 20, button)});
    platformPump(0);
    EXPECT_EQ(deliver(), std::vector<Delivered>{});
    ruqPointerUpdate();
    EXPECT_EQ(ruqPointerGetState(0), 0);
    EXPECT_EQ(ruqPointerGetTouchState(0), 0);
  }
  // The same press with the left button does arrive, which shows that the silence above comes from
  // the choice of button and not from a pump that delivers nothing.
  push({mouseButton(SDL_MOUSEBUTTONDOWN, 0, 10, 20)});
  platformPump(0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{touchCall(0, 1, 10, 20), buttonCall(0, 1, 10, 20)}));
}

TEST_F(Pump, FocusPausesAndResumes) {
  // Without the setting only SDL_APPACTIVE counts, and a mask that also holds input focus still
  // gives a single pause. With PauseOnLoseFocus = 1 the loss or gain of mouse focus counts too. A
  // gain raises the resume callback even if the device was already running.
  struct Case {
    const char* settings;
    SDL_Event event;
    std::vector<DeviceCall> expected;
    int32_t state;
  } const cases[] = {
      {"", activeEvent(0, SDL_APPACTIVE), {{DEVICE_CALLBACK_PAUSE, -1}}, DEVICE_STATE_PAUSED},
      {"", activeEvent(0, SDL_APPACTIVE | SDL_APPINPUTFOCUS), {{DEVICE_CALLBACK_PAUSE, -1}}, DEVICE_STATE_PAUSED},
      {"", activeEvent(1, SDL_APPACTIVE), {{DEVICE_CALLBACK_RESUME, -1}}, DEVICE_STATE_RUNNING},
      {"", activeEvent(0, SDL_APPMOUSEFOCUS), {}, DEVICE_STATE_RUNNING},
      {"", activeEvent(0, SDL_APPINPUTFOCUS), {}, DEVICE_STATE_RUNNING},
      {"PauseOnLoseFocus = 1\n", activeEvent(0, SDL_APPMOUSEFOCUS), {{DEVICE_CALLBACK_PAUSE, -1}},
       DEVICE_STATE_PAUSED},
      {"PauseOnLoseFocus = 1\n", activeEvent(1, SDL_APPMOUSEFOCUS), {{DEVICE_CALLBACK_RESUME, -1}},
       DEVICE_STATE_RUNNING},
  };
  for (const Case& c : cases) {
    start(c.settings);
    // A case may leave the device paused, so the state is set back before the next one. The
    // recorded calls are emptied too, so that only those of the pushed event are compared.
    core.deviceState = DEVICE_STATE_RUNNING;
    deviceCalls.clear();
    push({c.event});
    platformPump(0);
    EXPECT_EQ(takeDeviceCalls(), c.expected) << c.settings << " gain " << int(c.event.active.gain)
                                             << " state " << int(c.event.active.state);
    EXPECT_EQ(core.deviceState, c.state);
  }
}

TEST_F(Pump, AResumeForgetsHeldKeys) {
  // The release of 'a' never comes, as when the player lets go while another window is in front.
  // The resume must clear the key, or it would stay held.
  push({down('a'), activeEvent(0, SDL_APPACTIVE), activeEvent(1, SDL_APPACTIVE)});
  platformPump(0);
  ruqKeyboardUpdate();
  EXPECT_EQ(ruqKeyboardGetState(23), 0);
  EXPECT_EQ(takeDeviceCalls(), (std::vector<DeviceCall>{{DEVICE_CALLBACK_PAUSE, -1}, {DEVICE_CALLBACK_RESUME, -1}}));
}

TEST_F(Pump, OneQuitRequestAfterEveryOtherEvent) {
  // The three quit events become one callback, and it comes last: the pause is raised before it
  // although the first quit was queued ahead of the focus loss.
  push({typed(SDL_QUIT), down('b'), typed(SDL_QUIT), activeEvent(0, SDL_APPACTIVE), typed(SDL_QUIT)});
  platformPump(0);
  EXPECT_EQ(takeDeviceCalls(),
            (std::vector<DeviceCall>{{DEVICE_CALLBACK_PAUSE, -1}, {DEVICE_CALLBACK_QUIT, -1}}));
  EXPECT_EQ(core.quitRequest, 1);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{keyCall(24, 1)}));
}

TEST_F(Pump, UnknownEventsAreReportedAndThePumpGoesOn) {
  // Types 20 and 14 are reported in queue order, while the user event and the expose event pass
  // without a word. Both key events around them still arrive.
  push({typed(20), down('b'), typed(SDL_USEREVENT), typed(SDL_VIDEOEXPOSE), typed(14), up('b')});
  platformPump(0);
  EXPECT_EQ(messages, (std::vector<std::string>{"got unknown SDL event type: 20",
                                                "got unknown SDL event type: 14"}));
  EXPECT_EQ(deliver(), (std::vector<Delivered>{keyCall(24, 1), keyCall(24, 0)}));
}

TEST_F(Pump, TheAccelerometerJoystickDampsFromRest) {
  platformAssumeAccelerometer(1);
  start("AccelDampingFactor = 50\nAccelScaleFactor = 0\n", SW_ACCELEROMETER);
  ASSERT_EQ(ruqAccelerometerStart(), 0);
  // At rest Z is -1000. Each pump brings a zero sample that is mixed in by half, so Z goes to
  // -500, then -250, then -125.
  for (int32_t expected : {-500, -250, -125}) {
    push({axisEvent(2, 0)});
    platformPump(0);
    EXPECT_EQ(ruqAccelerometerGetZ(), expected);
  }
  // The pump turns the second axis and hands over all three values each time.
  push({axisEvent(1, 1000), axisEvent(0, 400)});
  platformPump(0);
  // Samples (0, -1000, 0), then (400, -1000, 0), each damped by half.
  EXPECT_EQ(ruqAccelerometerGetX(), 200);
  // Two samples of -1000 damped by half: 0 becomes -500, and -500 becomes -750. X stays 0 after
  // the first sample and becomes 200 after the second.
  EXPECT_EQ(ruqAccelerometerGetY(), -750);
  EXPECT_EQ(ruqAccelerometerGetZ(), -31);  // -125 halved twice, truncated each time
}

TEST_F(Pump, JoystickKeysWhenSimulated) {
  // A key goes down once the axis is past 20000 on its side and comes up once it is back under
  // 20000, so -20000 after -25000 changes nothing and -19999 releases. Button 0 stands for Ok,
  // with its abstract key, and button 1 for no key. Without the setting the joystick gives no keys
  // at all.
  struct Case {
    const char* settings;
    std::vector<SDL_Event> events;
    std::vector<Delivered> expected;
  } const cases[] = {
      {"JoystickSimulateKeys = 1\n", {axisEvent(0, 0), axisEvent(0, 25000), axisEvent(0, 10000)},
       {keyCall(11, 1), keyCall(11, 0)}},
      {"JoystickSimulateKeys = 1\n", {axisEvent(1, -25000), axisEvent(1, -20000), axisEvent(1, -19999)},
       {keyCall(10, 1), keyCall(10, 0)}},
      {"JoystickSimulateKeys = 1\n",
       {joystickButton(SDL_JOYBUTTONDOWN, 0), joystickButton(SDL_JOYBUTTONDOWN, 1),
        joystickButton(SDL_JOYBUTTONUP, 0)},
       {keyCall(78, 1), keyCall(208, 1), keyCall(78, 0), keyCall(208, 0)}},
      {"", {axisEvent(0, 25000), joystickButton(SDL_JOYBUTTONDOWN, 0)}, {}},
  };
  for (const Case& c : cases) {
    start(c.settings);
    // Runs after start, so that the settings of this case are already in place.
    platformInputSetup();
    push(c.events);
    platformPump(0);
    EXPECT_EQ(deliver(), c.expected) << c.settings;
  }
}

TEST(JoystickAxisKeys, PressAndReleaseWithHysteresis) {
  struct Step {
    int32_t axis;
    int16_t value;
    std::vector<std::pair<int32_t, int32_t>> changes;  // key, pressed
  };
  // The steps are one sequence, not separate cases: a key pressed in one step is still held in the
  // next. Exactly 20000 neither presses nor releases, so 20001 presses key 11, 20000 keeps it and
  // 19999 lets it go. Axis 2 has no entry in the table and changes nothing.
  const std::vector<Step> steps = {
      {0, 20000, {}},          {0, 20001, {{11, 1}}},   {0, 32767, {}},
      {0, 20000, {}},          {0, 19999, {{11, 0}}},   {0, -20000, {}},
      {0, -20001, {{9, 1}}},   {0, -19999, {{9, 0}}},   {0, -32768, {{9, 1}}},
      {0, 32767, {{11, 1}, {9, 0}}},  // end to end in one move, in table order
      {1, 20001, {{12, 1}}},   {1, -20001, {{10, 1}, {12, 0}}},
      {2, 32767, {}},          {0, 0, {{11, 0}}},       {1, 0, {{10, 0}}},
  };
  // The last three values of an entry are the axis, the side (1 for positive) and the key. The
  // order of entries decides the order of changes: 11 stands before 9, so a move from -32768 to
  // 32767 reports the press of 11 before the release of 9.
  JoystickKey table[JOYSTICK_KEYS] = {{0, 0, 1, 11}, {0, 0, 0, 9}, {0, 1, 0, 10}, {0, 1, 1, 12}};
  for (const Step& step : steps) {
    KeyChange changes[JOYSTICK_KEYS];
    int count = joystickAxisKeys(table, step.axis, step.value, changes);
    std::vector<std::pair<int32_t, int32_t>> got;
    // Only the first `count` entries of the array are filled in.
    for (int i = 0; i < count; i++) got.push_back({changes[i].key, changes[i].pressed});
    EXPECT_EQ(got, step.changes) << "axis " << step.axis << " to " << step.value;
  }
}

TEST_F(Pump, APausedWaitBlocksUntilAKeyFocusOrQuit) {
  deviceEvent(DEVICE_EVENT_PAUSE, nullptr);
  // Drops the pause callback just raised, so that later checks see only what the wait causes.
  takeDeviceCalls();
  // The motion is dropped; the key ends the wait but does not resume.
  push({mouseMotion(0, 5, 5), down('b'), down('c')});
  platformWait(0);
  EXPECT_EQ(core.deviceState, DEVICE_STATE_PAUSED);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{keyCall(24, 1)}));
  platformPump(0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{keyCall(25, 1)})) << "the wait took one key only";

  // The finger press is dropped like the motion above, but the focus gain ends the wait and also
  // resumes the device.
  push({mouseButton(SDL_MOUSEBUTTONDOWN, 0, 1, 1), activeEvent(1, SDL_APPACTIVE)});
  platformWait(3);
  EXPECT_EQ(core.deviceState, DEVICE_STATE_RUNNING);
  EXPECT_EQ(takeDeviceCalls(), (std::vector<DeviceCall>{{DEVICE_CALLBACK_RESUME, -1}}));
  EXPECT_TRUE(deliver().empty());

  deviceEvent(DEVICE_EVENT_PAUSE, nullptr);
  takeDeviceCalls();
  // A quit ends the wait as well. The game hears a resume first and the quit after it, and the
  // device is left running.
  push({typed(SDL_QUIT)});
  platformWait(0);
  EXPECT_EQ(core.deviceState, DEVICE_STATE_RUNNING);
  EXPECT_EQ(core.quitRequest, 1);
  EXPECT_EQ(takeDeviceCalls(),
            (std::vector<DeviceCall>{{DEVICE_CALLBACK_RESUME, -1}, {DEVICE_CALLBACK_QUIT, -1}}));
}

TEST_F(Pump, AWaitThatIsNotPausedLeavesTheEventsToThePump) {
  push({down('b')});
  // The device is running here, so the wait must not take the key: it is still in the queue for
  // the pump that follows.
  platformWait(2);
  EXPECT_TRUE(deliver().empty());
  platformPump(0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{keyCall(24, 1)}));
}

TEST_F(Pump, TheScreenTimeoutReturnsWhenTheDeadlinePasses) {
  PDL_ScreenTimeoutEnable(0);
  core.screenOnDeadline = 50;
  // The deadline itself is not yet late: at 50 nothing changes, and at 51 the timeout is enabled
  // again and the deadline goes back to 0, which stands for none.
  platformPump(50);
  EXPECT_EQ(core.screenOnDeadline, 50);
  EXPECT_EQ(pdlRecord().screenTimeoutEnabled, 0);
  platformPump(51);
  EXPECT_EQ(core.screenOnDeadline, 0);
  EXPECT_EQ(pdlRecord().screenTimeoutEnabled, 1);
}

TEST_F(Pump, AFullQueueIsDeliveredOnceInOrder) {
  // The events below carry no unicode value, so no character calls are expected even with
  // character input on.
  ruqKeyboardSetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT, 1);
  // Fill SDL's queue to its limit with presses and releases of letters that
  // no abstract key stands for, and fingers going down and up.
  const int32_t letters[] = {'b', 'g', 'h', 'i', 'j', 'k', 'l', 'm'};
  std::vector<Delivered> expected;
  int pushed = 0;
  for (int i = 0;; i++) {
    // Halving the counter gives a press and its release the same letter: 0 and 1 are 'b', 2 and 3
    // are 'g', and 16 starts again at 'b'.
    int32_t letter = letters[(i / 2) % 8];
    bool press = i % 2 == 0;
    SDL_Event key = press ? down(letter) : up(letter);
    // The counter is also the x position, so each finger call is unlike the others, and a lost,
    // doubled or swapped event shows up in the comparison.
    SDL_Event finger = mouseButton(press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP, 0, uint16_t(i), 7);
    // A refused push ends the loop. The expected calls are added only after a push succeeds, so
    // they match what the queue really holds, wherever it fills up.
    if (SDL_PushEvent(&key) != 0) break;
    pushed++;
    expected.push_back(keyCall(letter - 'a' + 23, press));
    if (SDL_PushEvent(&finger) != 0) break;
    pushed++;
    expected.push_back(touchCall(0, press, i, 7));
    expected.push_back(buttonCall(0, press, i, 7));
  }
  EXPECT_GE(pushed, 100) << "SDL 1.2 queues up to 127 events";
  platformPump(0);
  EXPECT_EQ(deliver(), expected);
  SDL_Event left;
  // SDL_PollEvent returns 0 when no event is waiting.
  EXPECT_EQ(SDL_PollEvent(&left), 0) << "one pump drains the queue";
}

}  // namespace
