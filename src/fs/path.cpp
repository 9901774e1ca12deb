// Path handling: normalisation, the checks on application paths, and the
// translation of a drive path into a host path below the drive's folder.
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include "diag/format.h"
#include "fs/internal.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isTrailingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '/';
}

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Names are matched byte for byte with only A-Z folded, whatever the locale.
bool equalNoCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    if (foldCase(*a) != foldCase(*b)) return false;
  }
  return *a == *b;
}

void eraseRange(char* text, size_t from, size_t to) {
  memmove(text + from, text + to, strlen(text + to) + 1);
}

// "..": a slash followed by two dots that end the component.
bool isParentStep(const char* at) {
  return at[0] == '/' && at[1] == '.' && at[2] == '.' && (at[3] == '/' || at[3] == 0);
}

void resolveParentSteps(char* body) {
  size_t scan = 0;
  while (body[scan]) {
    if (!isParentStep(body + scan)) {
      scan++;
      continue;
    }
    size_t start = 0;  // the slash opening the preceding component, or the start
    for (size_t back = scan; back > 0; back--) {
      if (body[back - 1] == '/') {
        start = back - 1;
        break;
      }
    }
    // A leading ".." has nothing to cancel, and "c:" is a drive letter:
    // both stay, and the resolver refuses them later.
    bool keep = strncmp(body + start, "../", 3) == 0 || (start == 0 && body[0] && body[1] == ':');
    if (keep) {
      scan++;
      continue;
    }
    size_t stop = scan + 3;  // the slash after "..", or the end
    eraseRange(body, start, stop);
    scan = 0;
  }
}

}  // namespace

namespace {

// Steps of the normalisation that work on the text after the drive name.
void normalizeBody(char* body, char first, bool hasDrive) {
  for (size_t i = 0; body[i];) {
    if (body[i] == '/' && body[i + 1] == '.' && (body[i + 2] == '/' || body[i + 2] == 0)) {
      eraseRange(body, i, i + 2);
    } else {
      i++;
    }
  }

  if (body[0] == '.' && body[1] == '/') {
    eraseRange(body, 0, 2);
  } else if (body[0] == '.' && body[1] == 0) {
    body[0] = 0;
  }

  size_t out = 0;
  for (size_t in = 0; body[in]; in++) {
    if (body[in] == '/' && out > 0 && body[out - 1] == '/') continue;
    body[out++] = body[in];
  }
  body[out] = 0;

  resolveParentSteps(body);

  size_t length = strlen(body);
  while (length > 0 && isTrailingBlank(body[length - 1])) body[--length] = 0;

  if (length == 0 && !hasDrive) {
    body[0] = first == '/' ? '/' : '.';
    body[1] = 0;
  }
}

void backslashesToSlashes(char* path) {
  for (char* c = path; *c; c++) {
    if (*c == '\\') *c = '/';
  }
}

}  // namespace

void pathNormalize(char* path) {
  if (!path) return;
  backslashesToSlashes(path);
  char* driveEnd = strstr(path, "://");
  normalizeBody(driveEnd ? driveEnd + 3 : path, path[0], driveEnd != nullptr);
}

int pathCopyForApi(char* destination, const char* source, uint32_t device) {
  if (!source) {
    errorSet(device, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  const size_t limit = strncmp(source, "raw://", 6) == 0 ? FILE_HOST_PATH_SIZE : FILE_API_PATH_SIZE;
  const size_t length = strnlen(source, limit);
  if (length >= limit) {
    errorSet(device, ERR_FILE_PATH, SEV_FAILURE);
    return 1;
  }
  if (!destination) return 0;
  memcpy(destination, source, length + 1);
  pathNormalize(destination);
  size_t leading = 0;
  while (destination[leading] == '/' && destination[leading + 1] != 0) leading++;
  if (leading) eraseRange(destination, 0, leading);
  return 0;
}

void pathParent(char* out, const char* path) {
  const char* last = nullptr;
  for (const char* c = path; *c; c++) {
    if (isSeparator(*c)) last = c;
  }
  if (!last) {
    out[0] = 0;
    return;
  }
  size_t end = size_t(last - path);
  while (end > 1 && isSeparator(path[end - 1])) end--;
  if (end == 0) end = 1;  // the root separator stays
  memcpy(out, path, end);
  out[end] = 0;
}

void pathBaseName(char* out, const char* path, int keepExtension) {
  const char* start = path;
  for (const char* c = path; *c; c++) {
    if (isSeparator(*c)) start = c + 1;
  }
  textCopy(out, start, FILE_HOST_PATH_SIZE);
  if (!keepExtension) {
    if (char* dot = strrchr(out, '.')) *dot = 0;
  }
}

int pathJoin(char* destination, const char* component, uint32_t size) {
  if (size == 0) return 1;
  size_t length = strlen(destination);
  if (length + 1 >= size) {
    bool cut = length > size - 1 || component[0] != 0;
    destination[size - 1] = 0;
    return cut ? 1 : 0;
  }
  if (length > 0 && component[0]) {
    if (isSeparator(destination[length - 1])) {
      if (isSeparator(component[0])) component++;
    } else if (!isSeparator(component[0])) {
      destination[length++] = '/';
      destination[length] = 0;
    }
  }
  while (*component && length < size - 1) destination[length++] = *component++;
  destination[length] = 0;
  return *component ? 1 : 0;
}

int pathClimbs(const char* body) {
  if (body[0] != 0 && body[1] == ':') return 1;
  // A normalised body keeps ".." only at its start; any ".." component
  // refuses the path, whatever text came before it.
  for (const char* component = body; *component;) {
    const char* end = strchr(component, '/');
    const size_t length = end ? size_t(end - component) : strlen(component);
    if (length == 2 && component[0] == '.' && component[1] == '.') return 1;
    if (!end) break;
    component = end + 1;
  }
  return 0;
}

int pathResolveHost(char* out, const char* path, int number, uint32_t outSize, uint32_t device) {
  if (!path || !path[0]) {
    errorSet(device, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (number == DRIVE_RAW) {
    // A host path as it stands; one that does not fit would name another file.
    const char* hostPath = strnlen(path, 6) < 6 ? "" : path + 6;
    if (textCopy(out, hostPath, outSize)) {
      if (outSize) out[0] = 0;
      errorSet(device, ERR_FILE_PATH, SEV_FAILURE);
      return 1;
    }
    return 0;
  }
  if (strnlen(path, FILE_API_PATH_SIZE) >= FILE_API_PATH_SIZE) {
    errorSet(device, ERR_FILE_PATH, SEV_MISUSE);
    return 1;
  }

  // The whole text after the drive name is the body, even where it holds a
  // second "://": "x://a/y://../../z" must not keep its ".." for being
  // behind what looks like another drive name.
  char body[FILE_API_PATH_SIZE];
  strcpy(body, path);
  backslashesToSlashes(body);
  const char* driveEnd = strstr(body, "://");
  if (driveEnd) eraseRange(body, 0, size_t(driveEnd - body) + 3);
  normalizeBody(body, body[0], false);
  if (strcmp(body, ".") == 0 || strcmp(body, "/") == 0) body[0] = 0;

  if (pathClimbs(body)) {
    textCopy(out, " <invalid path>", outSize);
    errorSet(device, ERR_FILE_PATH, SEV_FAILURE);
    return 1;
  }

  const char* folder = nullptr;
  if (number >= DRIVE_ROM && number <= DRIVE_RST) {
    if (fileState.rootSet[number]) folder = fileState.roots[number];
  } else if (number == DRIVE_EXTRA0 || number == DRIVE_EXTRA1) {
    const int extra = number - DRIVE_EXTRA0;
    if (fileState.extraNames[extra][0]) folder = fileState.extraFolders[extra];
  }
  if (!folder || !folder[0]) {
    errorSet(device, ERR_FILE_DRIVE, SEV_FAILURE);
    return 1;
  }

  // A path cut to fit could name another file, or climb: "x/...y" cut
  // after "x/.." is the parent of the folder.
  bool cut = textCopy(out, folder, outSize) != 0;
  uint32_t floor = uint32_t(strlen(out));
  while (floor > 1 && isSeparator(out[floor - 1])) floor--;
  if (!cut && (number == DRIVE_ROM || number == DRIVE_RAM) && fileState.appFolder[0]) {
    cut = pathJoin(out, fileState.appFolder, outSize) != 0;
  }
  if (!cut) cut = pathJoin(out, body, outSize) != 0;
  if (cut) {
    if (outSize) out[0] = 0;
    errorSet(device, ERR_FILE_PATH, SEV_FAILURE);
    return 1;
  }
  for (char* c = out; *c; c++) {
    if (*c == '\\') *c = '/';
  }
  hostPathFixCaseBelow(out, floor);
  return 0;
}

// Works in place, with no path buffers of its own: host code may run on the
// application's small stack when stacks are not switched, and the search
// recurses once per missing parent.
int hostPathFixCaseBelow(char* path, uint32_t floor) {
  if (!path[0]) return 0;
  // The name is the text after the last separator; the parent ends before
  // the separators that precede it, the root separator excepted.
  size_t last = 0;
  bool hasSeparator = false;
  for (size_t i = 0; path[i]; i++) {
    if (isSeparator(path[i])) {
      last = i;
      hasSeparator = true;
    }
  }
  if (!hasSeparator) return 0;  // no parent to look in
  const char* name = path + last + 1;
  if (!name[0]) return 0;
  size_t parentEnd = last;
  while (parentEnd > 1 && isSeparator(path[parentEnd - 1])) parentEnd--;
  const bool rootParent = parentEnd == 0;
  if (rootParent) parentEnd = 1;
  if (parentEnd < floor) return 0;

  // The parent as a string of its own: the root is "/", any other parent
  // ends where its separator was, put back before returning.
  char rootText[2] = {path[0], 0};
  char* parent = rootParent ? rootText : path;
  const char saved = path[parentEnd];
  if (!rootParent) path[parentEnd] = 0;
  auto restore = [&]() {
    if (!rootParent) path[strlen(path)] = saved;
  };

  struct stat info;
  if (stat(parent, &info) != 0) {
    // The folder the path must stay in is never replaced by a look-alike.
    if (parentEnd <= floor || rootParent || !hostPathFixCaseBelow(path, floor)) {
      restore();
      return 0;
    }
    // The fix only folds case and drops doubled separators: the parent may
    // have become shorter, and the rest moves up behind it.
    const size_t fixedEnd = strlen(path);
    path[parentEnd] = saved;  // the rest is whole again
    if (fixedEnd < parentEnd) {
      memmove(path + fixedEnd, path + parentEnd, strlen(path + parentEnd) + 1);
      name -= parentEnd - fixedEnd;
    }
    parentEnd = fixedEnd;
    path[parentEnd] = 0;
  }

  DIR* directory = opendir(parent);
  if (!directory) {
    restore();
    return 0;
  }
  int matched = 0;
  while (dirent* entry = readdir(directory)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (!equalNoCase(entry->d_name, name)) continue;
    // Parent, one separator and the entry: never longer than before, since
    // at least one separator stood there and the entry is as long as the name.
    size_t at = rootParent ? 1 : parentEnd;
    if (!rootParent) path[at++] = '/';
    memmove(path + at, entry->d_name, strlen(entry->d_name) + 1);
    matched = 1;
    break;
  }
  closedir(directory);
  if (!matched) restore();
  return matched;
}

int hostPathFixCase(char* path) { return path ? hostPathFixCaseBelow(path, 0) : 0; }

// ---- Scratch path buffers.

namespace {

char pathPool[PATH_BUFFERS][FILE_HOST_PATH_SIZE];
uint8_t pathPoolTaken[PATH_BUFFERS];

}  // namespace

PathBuffer::PathBuffer() : buffer(nullptr) {
  for (int slot = 0; slot < PATH_BUFFERS; slot++) {
    if (pathPoolTaken[slot]) continue;
    pathPoolTaken[slot] = 1;
    buffer = pathPool[slot];
    buffer[0] = 0;
    return;
  }
  errorSet(DEV_FILE, ERR_MEM, SEV_FAILURE);
}

// Only the application's host calls take buffers while it runs, and their
// frames are gone once the fault has ended it.
void pathBuffersReleaseAll() {
  for (uint8_t& taken : pathPoolTaken) taken = 0;
}

PathBuffer::~PathBuffer() {
  if (buffer) pathPoolTaken[(buffer - pathPool[0]) / FILE_HOST_PATH_SIZE] = 0;
}
