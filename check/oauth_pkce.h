// Proof key for the code exchange (S256) and the sign-in's state, from the system's random generator.
#pragma once
#include <cstddef>
#include <string>

// Characters of a verifier, a challenge and a state (32 bytes in base64url without padding), without the terminator.
#define PKCE_TEXT_LENGTH 43

// Bytes as base64url without padding.
std::string Base64Url(const unsigned char* data, size_t size);
// A fresh code verifier (32 random bytes) into out (PKCE_TEXT_LENGTH + 1 bytes); false when the generator fails.
bool MakeCodeVerifier(char* out);
// The S256 challenge of verifier into out (PKCE_TEXT_LENGTH + 1 bytes); false when hashing fails.
bool MakeCodeChallenge(const char* verifier, char* out);
// A fresh state (32 random bytes) into out (PKCE_TEXT_LENGTH + 1 bytes); false when the generator fails.
bool MakeSignInState(char* out);
