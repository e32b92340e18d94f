// A runner's argument or result line as "key=value" fields joined by ';', values %-escaped: plain C++,
// so that it compiles for both builds.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

using CaseFields = std::vector<std::pair<std::string, std::string>>;
using ParsedFields = std::map<std::string, std::string>;

std::string JoinFields(const CaseFields& fields);
ParsedFields SplitFields(const std::string& text);
// A field's number (decimal or 0x hex) or text; 0 or "" when it is missing.
unsigned long FieldNumber(const ParsedFields& fields, const char* key);
std::string FieldText(const ParsedFields& fields, const char* key);
