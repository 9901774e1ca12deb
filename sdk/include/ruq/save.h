// Saves that survive a crash, a kill or a power cut at any moment. The new
// save is written to a temporary file beside the old one (its name with
// ".tmp" added), put on the disk, and then takes the old one's place in one
// step. Whoever reads the save afterwards finds the old one or the new one,
// whole, never an empty or a cut file. A temporary file left by a save that
// was stopped is emptied by the next save of that name.
//
// This is part of the SDK's C library (<stdio.h>), not of the host's
// interface: include it where the game saves.
#ifndef RUQ_SAVE_H
#define RUQ_SAVE_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Starts the save of `path`: a stream to write the new contents to, or
// null with errno set (the old save is untouched). At most 4 at a time.
FILE* ruqSaveBegin(const char* path);
// Ends a save begun with ruqSaveBegin: the stream is closed and, when all
// it held reached the disk, the new save replaces the old one. 0, or -1
// with errno set, the old save kept and the temporary file removed.
int ruqSaveCommit(FILE* save);
// Gives a save up: the stream is closed, its file removed, the old save kept.
void ruqSaveCancel(FILE* save);
// The three in one: `size` bytes of `data` become the save of `path`.
// 0, or -1 with errno set and the old save kept.
int ruqSaveFile(const char* path, const void* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
