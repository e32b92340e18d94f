// The stored form of a secret (the password, the OAuth 2.0 ones): protected for this user on this machine, never readable text.
#pragma once
#include <string>

// The protected form of a password; empty when the platform cannot protect it.
std::string ProtectPassword(const char* password);
// The password from its stored form: a protected value is opened, any other text is
// taken as a plain password of an older store. Fills out (capacity bytes); false when
// a protected value cannot be opened (out is then empty).
bool UnprotectPassword(const char* stored, char* out, int capacity);
