// Frame timing a game reads itself: the time from one ruqFrameMark() to the
// next, over the timer's millisecond clock, in a ring of the last
// RUQ_FRAME_HISTORY frames. The figures are those ruqrun --stats prints for
// the host's frames: nearest-rank percentiles of the sorted times.
#include <stdlib.h>
#include <string.h>

#include <ruq/assets.h>
#include <ruq/device.h>
#include <ruq/timer.h>

static struct {
  int32_t budgetMs;
  int32_t marked;  // 0 until the first mark, which starts the first frame
  int64_t last;
  int32_t count;   // times held, at most RUQ_FRAME_HISTORY
  int32_t next;    // where the next time goes
  int32_t overBudget;
  int32_t times[RUQ_FRAME_HISTORY];
  int32_t yields[RUQ_FRAME_HISTORY];  // of each frame, the ms inside ruqFrameYield
  int64_t yielding;                   // of the frame in progress
  int32_t sorted[RUQ_FRAME_HISTORY];
} frames;

void ruqFrameReset(int32_t budgetMs) {
  memset(&frames, 0, sizeof frames);
  frames.budgetMs = budgetMs > 0 ? budgetMs : 16;
}

void ruqFrameMark(void) {
  if (!frames.budgetMs) ruqFrameReset(0);
  int64_t now = ruqTimerGetMs();
  if (frames.marked) {
    int64_t took = now - frames.last;
    if (took < 0) took = 0;
    if (took > 0x7FFFFFFF) took = 0x7FFFFFFF;
    if (frames.count == RUQ_FRAME_HISTORY && frames.times[frames.next] > frames.budgetMs) frames.overBudget--;
    frames.times[frames.next] = (int32_t)took;
    frames.yields[frames.next] = (int32_t)(frames.yielding < took ? frames.yielding : took);
    frames.next = (frames.next + 1) % RUQ_FRAME_HISTORY;
    if (frames.count < RUQ_FRAME_HISTORY) frames.count++;
    if (took > frames.budgetMs) frames.overBudget++;
  }
  frames.marked = 1;
  frames.last = now;
  frames.yielding = 0;
}

int64_t ruqFrameYield(int32_t ms) {
  int64_t before = ruqTimerGetMs();
  int64_t result = ruqDeviceYield(ms);
  frames.yielding += ruqTimerGetMs() - before;
  return result;
}

static int compareTimes(const void* a, const void* b) {
  int32_t left = *(const int32_t*)a, right = *(const int32_t*)b;
  return (left > right) - (left < right);
}

// The value at nearest rank: the smallest time with at least `share`
// thousandths of the frames at or below it.
static int32_t rank(int32_t count, int32_t share) {
  int32_t index = (int32_t)(((int64_t)count * share + 999) / 1000) - 1;
  return frames.sorted[index < 0 ? 0 : index];
}

int32_t ruqFrameGetStats(ruqFrameStats* stats) {
  if (!stats) return 1;
  memset(stats, 0, sizeof *stats);
  stats->budgetMs = frames.budgetMs;
  if (!frames.count) return 1;
  int32_t count = frames.count;
  memcpy(frames.sorted, frames.times, (size_t)count * sizeof frames.times[0]);
  qsort(frames.sorted, (size_t)count, sizeof frames.sorted[0], compareTimes);
  int64_t total = 0, yielded = 0;
  for (int32_t i = 0; i < count; i++) {
    total += frames.sorted[i];
    yielded += frames.yields[i];
  }
  stats->frames = count;
  stats->minimumMs = frames.sorted[0];
  stats->medianMs = rank(count, 500);
  stats->percentile99Ms = rank(count, 990);
  stats->maximumMs = frames.sorted[count - 1];
  stats->framesPer1000s = total > 0 ? (int32_t)((int64_t)count * 1000000 / total) : 0;
  stats->overBudget = frames.overBudget;
  stats->yieldPermille = total > 0 ? (int32_t)(yielded * 1000 / total) : 0;
  return 0;
}
