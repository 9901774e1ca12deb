// Open files made to last: the sync of a file to the disk and the resize of
// an open file. Replacing a file by name lives with the rename (directory.cpp).
#include "fs/internal.h"

namespace {

bool fileChecked(ruqFile* file) {
  if (fileValid(file)) return true;
  errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
  return false;
}

}  // namespace

int32_t fileSync(ruqFile* file, int32_t dataOnly) {
  if (!fileChecked(file)) return 1;
  if (ruqFileFlush(file) != 0) return 1;
  // Memory files and the application's own file systems have no disk of
  // the host's beneath them: the flush is all there is.
  if (!driveIsHostFolder(file->drive)) return 0;
  return hostFolderSync(file->driveHandle, dataOnly ? 1 : 0);
}

int32_t fileResize(ruqFile* file, int32_t size) {
  if (!fileChecked(file)) return 1;
  if (size < 0) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  if (!driveIsHostFolder(file->drive)) {
    errorSet(DEV_FILE, ERR_UNSUPPORTED, SEV_FAILURE);
    return 1;
  }
  if (!(file->modeCode & MODE_WRITE)) {
    errorSet(DEV_FILE, ERR_FILE_ACCESS, SEV_FAILURE);
    return 1;
  }
  // Buffered bytes written back later would grow the file again, and bytes
  // read ahead would outlive the end they were read before.
  if (ruqFileFlush(file) != 0) return 1;
  return hostFolderResize(file->driveHandle, int64_t(size));
}
