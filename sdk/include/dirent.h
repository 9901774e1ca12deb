// Directory listings for C programs (opendir, readdir, ...), over the File
// device's sorted lists: the C library's own header refuses to compile on
// this system. A path names a folder as fopen names a file (a drive-less
// name is looked for as the host looks for files).
// (Another C library, as the SDK's own tools on the build machine see it, has
// its own header, used as it is.)
#include <sys/types.h>
#ifndef __NEWLIB__
#include_next <dirent.h>
#elif !defined(RUQ_SDK_DIRENT_H)
#define RUQ_SDK_DIRENT_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAXNAMLEN 255

// d_type is always DT_UNKNOWN: ask stat() whether a name is a folder.
#define DT_UNKNOWN 0
#define DT_REG 8
#define DT_DIR 4

struct dirent {
  ino_t d_ino;  // the entry's position in its listing, counted from 1
  unsigned char d_type;
  char d_name[MAXNAMLEN + 1];
};

typedef struct __ruq_dir DIR;

DIR* opendir(const char* path);
struct dirent* readdir(DIR* dir);
int readdir_r(DIR* dir, struct dirent* entry, struct dirent** result);
void rewinddir(DIR* dir);
long telldir(DIR* dir);
void seekdir(DIR* dir, long position);
int closedir(DIR* dir);

#ifdef __cplusplus
}
#endif
#endif
