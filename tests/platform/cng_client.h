// The CNG calls as the sign-in makes them, through win32.h alone, so that the same source runs against
// the real CNG on Windows.
#pragma once
#include <string>

// SHA-256 of the text as lower-case hex; "" when a call fails.
std::string Sha256Hex(const std::string& text);
// What opening the algorithm gives, and whether the handle came back null on a failure.
unsigned long OpenStatus(const wchar_t* algorithm, bool* nullOnFailure);
// Two calls of the system generator give different, not all-zero, 32 bytes.
bool RandomDiffers();
