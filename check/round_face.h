// The one face and tip for every account's result: the rule that joins them, and the tip's fitting.
#pragma once
#include <cstddef>
#include <ctime>

#include "check/session.h"
#include "config/settings.h"

// Checking while a session runs and none has a result yet; then mail if any account has mail, else the
// error face if any failed, else no mail. Before any check: the idle face.
int RoundFace(const Session* sessions, int count);
// "Tindrell - 4:05 PM" and a line per account ("Work: 3", "Old: error", "New: checking"), cut to fit
// capacity - 1 bytes: the names are shortened first, then the last lines give way to "...".
void FormatRoundTip(const Session* sessions, const AccountSettings* accounts, int count, const struct tm* t,
                    char* tip, size_t capacity);
