// One copy of the program per user, and the messages that reach the copy that runs.
#pragma once

// Before start-up: takes the per-user mutex and registers the program's messages. A second copy
// asks the first to check now and returns false: it leaves at once, with 0.
bool TakeSingleInstance();

// The first copy's handlers of the registered messages.
bool OnSecondStart();      // a second start: check now, as a click would
bool OnTaskbarCreated();   // the shell (re)started: the entry again, as it is now
