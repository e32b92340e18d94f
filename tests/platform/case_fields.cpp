// The fields of the runners' lines.
#include "case_fields.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Writes key and value pairs as one line and reads them back. JoinFields escapes the values, so "a
// b;" becomes "a%20b%3B", and SplitFields cuts at the bare separators before it unescapes. Keys
// are written as they stand and must therefore hold neither ';' nor '='.
std::string Escape(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c > ' ' && c < 0x7F && c != '%' && c != ';' && c != '=' && c != '"') {
      out += (char)c;
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    // An escape needs two characters after the '%'; a '%' nearer to the end is kept as it is.
    if (value[i] == '%' && i + 2 < value.size()) {
      out += (char)strtoul(value.substr(i + 1, 2).c_str(), nullptr, 16);
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::string JoinFields(const CaseFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) out += (out.empty() ? "" : ";") + key + "=" + Escape(value);
  return out;
}

ParsedFields SplitFields(const std::string& text) {
  ParsedFields fields;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(';', from);
    if (to == std::string::npos) to = text.size();
    std::string field = text.substr(from, to - from);
    size_t equals = field.find('=');
    // A field without '=' is dropped, and of two fields with the same key the later one wins.
    if (equals != std::string::npos) fields[field.substr(0, equals)] = Unescape(field.substr(equals + 1));
    from = to + 1;
  }
  return fields;
}

unsigned long FieldNumber(const ParsedFields& fields, const char* key) {
  auto found = fields.find(key);
  // Base 0 lets the prefix choose: "0x1F" gives 31.
  return found == fields.end() ? 0 : strtoul(found->second.c_str(), nullptr, 0);
}

std::string FieldText(const ParsedFields& fields, const char* key) {
  auto found = fields.find(key);
  return found == fields.end() ? "" : found->second;
}
