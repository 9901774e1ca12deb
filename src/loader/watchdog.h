// The watchdog: an application that has not yielded for a while is told
// where it is, once per stall, and is ended when the settings ask for that.
#pragma once

// Exit code of an application the watchdog ended ("YieldWatchdogEnd"), the
// status of a command that timeout(1) ended.
constexpr int WATCHDOG_EXIT_CODE = 124;

// For the application about to start: reads "YieldWatchdog" (seconds, 0:
// off) and "YieldWatchdogEnd" from [RUQ]; off when "HandleCPUExceptions" is
// 0 (a debugger takes the faults and the pauses). Main thread.
void watchdogArm();
// The application has ended: nothing is watched until the next arm.
void watchdogDisarm();
