// Module start-up. The host calls the entry point once, on the application's
// stack, with one argument (0). The C library's init array walk runs the
// constructors first (among them its own, which registers the destructor
// tables with atexit), then main; main's result goes to exit(), which runs
// the atexit functions and destructors, flushes the C library's streams and
// ends the module with that exit code.
#include <stdlib.h>

extern int main(int argc, char** argv);
extern void __libc_init_array(void);

// A module is one object for __cxa_atexit: static destructors are
// registered against this handle.
void* __dso_handle = 0;

// The C library calls these around the init and fini arrays; modules keep
// everything in the arrays.
void _init(void) {}
void _fini(void) {}

void _start(int zero) __attribute__((section(".text.ruq_start"), used, noreturn));

void _start(int zero) {
  (void)zero;
  static char* argv[] = {0};
  __libc_init_array();
  exit(main(0, argv));
}
