/* Preloaded into the real program by the early-signal test: the last library set up before the
   program's own main stops the process, so that the test can count moments from there. Before it
   only the dynamic loader runs, where no program can catch a signal. */
#include <signal.h>

__attribute__((constructor)) static void StopBeforeMain(void) { raise(SIGSTOP); }
