// A small strict reader of the JSON objects that token endpoints answer with.
#pragma once
#include <cstddef>

// Nesting deeper than this is refused (the reader keeps its own stack, it never recurses).
#define JSON_MAX_DEPTH 32
// Top-level members beyond this are refused; a token reply has a handful.
#define JSON_MAX_MEMBERS 64
// A top-level key longer than this (decoded) is refused, so that duplicates can always be told.
#define JSON_MAX_KEY 255

enum JsonKind { JSON_STRING, JSON_NUMBER, JSON_TRUE, JSON_FALSE, JSON_NULL, JSON_OBJECT, JSON_ARRAY };

// Where one top-level member sits in the text.
struct JsonMember {
  size_t Key;    // offset of the key's opening quote
  size_t Value;  // offset of the value's first byte
  enum JsonKind Kind;
};

// A text read as one object; its members point into Text, which must outlive it.
struct JsonObject {
  const char* Text;
  size_t Length;
  int Count;
  JsonMember Members[JSON_MAX_MEMBERS];
};

// Reads text as exactly one JSON object (white space around it allowed, nothing else): strict grammar,
// valid UTF-8, bounded nesting, no repeated top-level key. False for anything else.
bool ReadJsonObject(const char* text, size_t length, JsonObject* object);
// The top-level string member name, decoded to UTF-8 into out. False when it is missing, not a string,
// holds U+0000, or does not fit out with its terminator.
bool JsonStringMember(const JsonObject* object, const char* name, char* out, size_t capacity);
// The top-level number member name when it is an integer that fits a long long (no fraction or exponent).
bool JsonIntegerMember(const JsonObject* object, const char* name, long long* out);
