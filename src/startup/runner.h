// Hooks for unattended runs of a module (the ruqrun tool): captured frames
// and sound, scripted input and added configuration.
// Each is off unless its environment variable is set, so a normal run never
// meets them:
//   RUQ_RUNNER_FRAMES=DIR         every presented frame as DIR/frame-NNNNNN.png
//   RUQ_RUNNER_FRAME_EVERY=N      only every Nth frame (numbers stay those of
//                                 all frames presented)
//   RUQ_RUNNER_INPUT=FILE         events delivered by the event pump (the
//                                 format is in input_script.h)
//   RUQ_RUNNER_CONFIG=TEXT        configuration read after the first module's
//   RUQ_RUNNER_AUDIO=FILE.wav     the mixed sound, 1/60 s mixed at each
//                                 presented frame (not by SDL's audio thread)
//   RUQ_RUNNER_STATS=FILE         frame timing written at the end, one
//                                 "name value" a line (ruqrun --stats)
//   RUQ_RUNNER_BUDGET_MS=MS       the frame budget of those (default 1000/60)
// Frames are counted from the first present of the run.
#pragma once

// Reads the variables and the script; 1 (with the reason on the console)
// when one cannot be used.
int runnerStart();
void runnerStop();

// Whether the sound is recorded (RUQ_RUNNER_AUDIO).
bool runnerRecordsSound();

// The text to append to the first module's configuration, or null.
const char* runnerAppendConfig();

// Delivers the scripted events that are due; called by the event pump.
void runnerPump();
// While the application is paused no frame is presented: the events up to
// and including the next resume (or a quit, which resumes it first) arrive
// at once. 1 when any were delivered.
int runnerPausedPump();
