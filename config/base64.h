// Base64 text for the protected password's bytes.
#pragma once
#include <string>

std::string Base64Encode(const unsigned char* data, size_t size);
// False for anything that is not canonical base64 text.
bool Base64Decode(const std::string& text, std::string* out);
