/* Preloaded into the real program by the descriptor tests: its request to become non-dumpable is
   dropped, so that its /proc descriptor entries stay readable by the user who started it (without
   it only root can read them). Every other prctl goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/prctl.h>

int prctl(int option, ...) {
  va_list args;
  va_start(args, option);
  unsigned long a2 = va_arg(args, unsigned long), a3 = va_arg(args, unsigned long),
                a4 = va_arg(args, unsigned long), a5 = va_arg(args, unsigned long);
  va_end(args);
  if (option == PR_SET_DUMPABLE && a2 == 0) return 0;
  int (*next)(int, ...) = (int (*)(int, ...))dlsym(RTLD_NEXT, "prctl");
  return next(option, a2, a3, a4, a5);
}
