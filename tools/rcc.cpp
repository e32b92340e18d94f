// rcc: compiles res/tindrell.rc into the C++ tables of platform/user/resource_tables.h.
//
// Usage: rcc [--windows-h DIR] [-I DIR]... [--depfile FILE] -o OUTPUT.cpp SCRIPT.rc
//
// It understands the subset of the resource-script language the script uses, and
// reports anything else as an error with its file and line:
// - preprocessing: // and /* */ comments, #include "file" (searched beside the
//   including file, then in the -I folders), #include <windows.h> (every object-like
//   `#define NAME value` of DIR/*.h, the layer's own declaration headers, so each
//   style constant is defined once, there), object-like #define and #undef,
//   #ifdef/#ifndef/#else/#endif, #pragma (ignored);
// - numbers in decimal, octal or hex with an optional L/U suffix; expressions with
//   | ^ & + - * / % ~ and parentheses, computed in 32 bits; strings with "" for a
//   quote and the escapes \n \r \t \a \\ \" \ooo \xhh;
// - resources named by number: MENU (POPUP, MENUITEM, MENUITEM SEPARATOR), DIALOG
//   and DIALOGEX (STYLE, EXSTYLE, CAPTION, FONT, then BEGIN ... END or { ... }),
//   ICON "file.ico" (searched like an include file and embedded whole);
// - skipped, as only Windows reads them: VERSIONINFO with its blocks, and a
//   manifest (resource type 24 with its file name);
// - dialog controls: CONTROL and the shortcut statements LTEXT, EDITTEXT,
//   PUSHBUTTON, DEFPUSHBUTTON, GROUPBOX, AUTOCHECKBOX, AUTORADIOBUTTON, COMBOBOX.
//
// Styles are computed as windres, the Windows build's compiler, computes them, so
// both builds get the same templates: every control has WS_CHILD | WS_VISIBLE; a
// shortcut statement without a style gets its default style, one with a style gets
// its base style combined with the given terms, where "NOT X" clears X. A dialog's
// style is its STYLE (default WS_POPUP | WS_BORDER | WS_SYSMENU), plus WS_CAPTION
// with a CAPTION and DS_SETFONT with a FONT.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Errors

struct Location {
  std::string file;
  int line = 0;
};

struct CompileError {
  Location where;
  std::string message;
};

[[noreturn]] void Fail(const Location& where, const std::string& message) { throw CompileError{where, message}; }

// ---------------------------------------------------------------------------
// Tokens

enum class Kind { Ident, Number, String, Punct, End };

struct Token {
  Kind kind = Kind::End;
  std::string text;  // identifier, decoded string bytes, or the punctuation character
  uint32_t value = 0;
  Location where;
};

std::string Describe(const Token& t) {
  switch (t.kind) {
    case Kind::Ident:
      return "'" + t.text + "'";
    case Kind::Number:
      return "number " + std::to_string(t.value);
    case Kind::String:
      return "string \"" + t.text + "\"";
    case Kind::Punct:
      return "'" + t.text + "'";
    case Kind::End:
      return "the end of the script";
  }
  return "?";
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

uint32_t ParseNumber(const std::string& text, const Location& where) {
  std::string digits = text;
  while (!digits.empty() &&
         (digits.back() == 'L' || digits.back() == 'l' || digits.back() == 'U' || digits.back() == 'u'))
    digits.pop_back();
  int base = 10;
  size_t start = 0;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    start = 2;
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8;
    start = 1;
  }
  if (start >= digits.size() && base == 16) Fail(where, "malformed number '" + text + "'");
  uint64_t value = 0;
  for (size_t i = start; i < digits.size(); ++i) {
    char c = digits[i];
    int d = std::isdigit(static_cast<unsigned char>(c))    ? c - '0'
            : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                           : 99;
    if (d >= base) Fail(where, "malformed number '" + text + "'");
    value = value * base + d;
    if (value > 0xFFFFFFFFull) Fail(where, "number '" + text + "' does not fit in 32 bits");
  }
  return static_cast<uint32_t>(value);
}

// Splits one line (comments already removed) into tokens.
void Lex(const std::string& line, const Location& where, std::vector<Token>& out) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token t;
    t.where = where;
    if (IsIdentStart(c)) {
      size_t b = i;
      while (i < line.size() && IsIdentChar(line[i])) ++i;
      t.kind = Kind::Ident;
      t.text = line.substr(b, i - b);
      if (t.text == "L" && i < line.size() && line[i] == '"') Fail(where, "wide strings (L\"...\") are not supported");
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t b = i;
      while (i < line.size() && IsIdentChar(line[i])) ++i;
      t.kind = Kind::Number;
      t.text = line.substr(b, i - b);
      t.value = ParseNumber(t.text, where);
    } else if (c == '"') {
      t.kind = Kind::String;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          if (i < line.size() && line[i] == '"') {  // "" is one quote
            t.text += '"';
            ++i;
            continue;
          }
          closed = true;
          break;
        }
        if (d != '\\') {
          t.text += d;
          continue;
        }
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case 'n':
            t.text += '\n';
            break;
          case 'r':
            t.text += '\r';
            break;
          case 't':
            t.text += '\t';
            break;
          case 'a':
            t.text += '\a';
            break;
          case '\\':
            t.text += '\\';
            break;
          case '"':
            t.text += '"';
            break;
          case 'x': {
            int v = 0, n = 0;
            while (n < 2 && i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
              char h = line[i++];
              v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
              ++n;
            }
            if (n == 0) Fail(where, "\\x in a string needs hex digits");
            t.text += static_cast<char>(v);
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0', n = 1;
              while (n < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7') {
                v = v * 8 + (line[i++] - '0');
                ++n;
              }
              t.text += static_cast<char>(v);
            } else {
              Fail(where, std::string("unknown escape '\\") + e + "' in a string");
            }
        }
      }
      if (!closed) Fail(where, "string not closed on its line");
    } else if (std::string("{},|^&+-*/%~()").find(c) != std::string::npos) {
      t.kind = Kind::Punct;
      t.text = std::string(1, c);
      ++i;
    } else {
      Fail(where, std::string("unexpected character '") + c + "'");
    }
    out.push_back(t);
  }
}

// ---------------------------------------------------------------------------
// Preprocessor

struct Macro {
  std::string body;
  bool functionLike = false;
  Location where;
};

// One logical line of a source file: comments blanked, backslash continuations joined.
struct SourceLine {
  std::string text;
  int line;
};

std::vector<SourceLine> ReadSource(const std::string& path, const Location& from) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(from, "cannot open '" + path + "'");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  // Blank out comments (keeping line breaks), leaving strings alone.
  std::string clean;
  clean.reserve(text.size());
  int line = 1;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      clean += c;
      ++i;
      while (i < text.size() && text[i] != '\n') {
        char d = text[i++];
        clean += d;
        if (d == '\\' && i < text.size() && text[i] != '\n') {
          clean += text[i++];
        } else if (d == '"') {
          break;  // "" re-enters the string at the top of the outer loop
        }
      }
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      int startLine = line;
      i += 2;
      clean += ' ';
      while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
        if (text[i] == '\n') {
          clean += '\n';
          ++line;
        }
        ++i;
      }
      if (i >= text.size()) Fail(Location{path, startLine}, "comment not closed");
      i += 2;
    } else {
      if (c == '\n') ++line;
      clean += c;
      ++i;
    }
  }

  std::vector<SourceLine> lines;
  std::istringstream stream(clean);
  std::string piece;
  int number = 0;
  while (std::getline(stream, piece)) {
    ++number;
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    if (!lines.empty() && !lines.back().text.empty() && lines.back().text.back() == '\\') {
      lines.back().text.pop_back();
      lines.back().text += piece;
      continue;
    }
    lines.push_back(SourceLine{piece, number});
  }
  return lines;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

class Preprocessor {
 public:
  Preprocessor(std::vector<std::string> includeDirs, std::string windowsDir)
      : includeDirs_(std::move(includeDirs)), windowsDir_(std::move(windowsDir)) {}

  std::vector<Token> Run(const std::string& script) {
    ProcessFile(script, Location{script, 0}, 0);
    return std::move(tokens_);
  }

  const std::set<std::string>& FilesRead() const { return filesRead_; }

  // A file the script names (an icon), searched like an include file.
  std::string FindFile(const std::string& name, const std::string& fromFile, const Location& where) const {
    std::vector<std::string> dirs{fs::path(fromFile).parent_path().string()};
    dirs.insert(dirs.end(), includeDirs_.begin(), includeDirs_.end());
    for (const std::string& dir : dirs) {
      fs::path candidate = dir.empty() ? fs::path(name) : fs::path(dir) / name;
      if (fs::is_regular_file(candidate)) return candidate.string();
    }
    std::string searched;
    for (const std::string& dir : dirs) searched += " " + (dir.empty() ? "." : dir);
    Fail(where, "cannot find '" + name + "' (searched:" + searched + ")");
  }

  // The value of a name <windows.h> defines, for the statements' implied styles.
  uint32_t NamedValue(const std::string& name, const Location& where, const std::string& user);

 private:
  void ProcessFile(const std::string& path, const Location& from, int depth) {
    if (depth > 20) Fail(from, "#include nested too deeply");
    filesRead_.insert(fs::absolute(path).lexically_normal().string());
    std::vector<SourceLine> lines = ReadSource(path, from);
    struct Conditional {
      bool active;    // this branch is being read
      bool parentOn;  // the enclosing branch is being read
      bool sawElse;
      Location where;
    };
    std::vector<Conditional> stack;
    auto reading = [&] { return stack.empty() || stack.back().active; };
    for (const SourceLine& source : lines) {
      const Location where{path, source.line};
      std::string text = Trim(source.text);
      if (text.empty()) continue;
      if (text[0] != '#') {
        if (reading()) ExpandLine(text, where);
        continue;
      }
      std::string rest = Trim(text.substr(1));
      size_t nameEnd = 0;
      while (nameEnd < rest.size() && IsIdentChar(rest[nameEnd])) ++nameEnd;
      const std::string directive = rest.substr(0, nameEnd);
      const std::string argument = Trim(rest.substr(nameEnd));
      if (directive == "ifdef" || directive == "ifndef") {
        bool defined = macros_.count(FirstWord(argument, where, directive)) > 0;
        bool on = reading();
        stack.push_back(Conditional{on && (directive == "ifdef" ? defined : !defined), on, false, where});
      } else if (directive == "else") {
        if (stack.empty() || stack.back().sawElse) Fail(where, "#else without #ifdef or #ifndef");
        stack.back().active = stack.back().parentOn && !stack.back().active;
        stack.back().sawElse = true;
      } else if (directive == "endif") {
        if (stack.empty()) Fail(where, "#endif without #ifdef or #ifndef");
        stack.pop_back();
      } else if (directive == "if" || directive == "elif") {
        Fail(where, "#" + directive + " is not supported (use #ifdef or #ifndef)");
      } else if (!reading()) {
        continue;
      } else if (directive == "include") {
        Include(argument, path, where, depth);
      } else if (directive == "define") {
        Define(argument, where, /*fromWindowsHeaders=*/false);
      } else if (directive == "undef") {
        macros_.erase(FirstWord(argument, where, directive));
      } else if (directive == "pragma") {
        // code_page and the like: nothing to do for this subset.
      } else {
        Fail(where, "unknown or unsupported directive '#" + directive + "'");
      }
    }
    if (!stack.empty()) Fail(stack.back().where, "#ifdef or #ifndef without #endif");
  }

  static std::string FirstWord(const std::string& argument, const Location& where, const std::string& directive) {
    size_t end = 0;
    while (end < argument.size() && IsIdentChar(argument[end])) ++end;
    if (end == 0 || !IsIdentStart(argument[0])) Fail(where, "#" + directive + " needs a name");
    return argument.substr(0, end);
  }

  void Include(const std::string& argument, const std::string& fromFile, const Location& where, int depth) {
    if (argument.size() < 2 ||
        !((argument.front() == '"' && argument.back() == '"') || (argument.front() == '<' && argument.back() == '>')))
      Fail(where, "#include needs \"file\" or <file>");
    const std::string name = argument.substr(1, argument.size() - 2);
    if (argument.front() == '<' && Upper(name) == "WINDOWS.H") {
      LoadWindowsHeaders(where);
      return;
    }
    ProcessFile(FindFile(name, fromFile, where), where, depth + 1);
  }

  // <windows.h> is the layer's declaration headers: their object-like #define lines.
  void LoadWindowsHeaders(const Location& where) {
    if (windowsLoaded_) return;
    windowsLoaded_ = true;
    if (windowsDir_.empty())
      Fail(where, "#include <windows.h> needs --windows-h DIR (the folder of platform/decl/*.h)");
    std::vector<fs::path> headers;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(windowsDir_, error))
      if (entry.path().extension() == ".h") headers.push_back(entry.path());
    if (error || headers.empty()) Fail(where, "no headers in --windows-h folder '" + windowsDir_ + "'");
    std::sort(headers.begin(), headers.end());
    for (const fs::path& header : headers) {
      filesRead_.insert(fs::absolute(header).lexically_normal().string());
      for (const SourceLine& source : ReadSource(header.string(), where)) {
        std::string text = Trim(source.text);
        if (text.empty() || text[0] != '#') continue;
        std::string rest = Trim(text.substr(1));
        if (rest.rfind("define", 0) != 0 || rest.size() == 6 || !std::isspace(static_cast<unsigned char>(rest[6])))
          continue;
        Define(Trim(rest.substr(6)), Location{header.string(), source.line}, /*fromWindowsHeaders=*/true);
      }
    }
  }

  void Define(const std::string& argument, const Location& where, bool fromWindowsHeaders) {
    size_t end = 0;
    while (end < argument.size() && IsIdentChar(argument[end])) ++end;
    if (end == 0 || !IsIdentStart(argument[0])) Fail(where, "#define needs a name");
    Macro macro;
    macro.where = where;
    const std::string name = argument.substr(0, end);
    if (end < argument.size() && argument[end] == '(') {
      if (!fromWindowsHeaders) Fail(where, "function-like macros are not supported ('" + name + "')");
      macro.functionLike = true;
    } else {
      macro.body = Trim(argument.substr(end));
    }
    auto existing = macros_.find(name);
    if (existing != macros_.end()) {
      const Macro& old = existing->second;
      if (old.functionLike != macro.functionLike || old.body != macro.body)
        Fail(where, "'" + name + "' redefined (first defined at " + old.where.file + ":" +
                        std::to_string(old.where.line) + ")");
      return;
    }
    macros_[name] = macro;
  }

  void ExpandLine(const std::string& text, const Location& where) {
    std::vector<Token> raw;
    Lex(text, where, raw);
    std::set<std::string> active;
    for (const Token& t : raw) Expand(t, where, active, tokens_);
  }

  // Appends the token, or a macro's expansion, rescanned; expanded tokens keep the use's location.
  void Expand(const Token& token, const Location& use, std::set<std::string>& active, std::vector<Token>& out) {
    if (token.kind != Kind::Ident) {
      out.push_back(token);
      return;
    }
    auto it = macros_.find(token.text);
    if (it == macros_.end() || active.count(token.text)) {
      out.push_back(token);
      return;
    }
    const Macro& macro = it->second;
    const std::string origin = macro.where.file + ":" + std::to_string(macro.where.line);
    if (macro.functionLike)
      Fail(use, "'" + token.text + "' is a function-like macro (" + origin + "), which rcc does not support");
    std::vector<Token> body;
    try {
      Lex(macro.body, use, body);
    } catch (const CompileError& error) {
      Fail(use, "in the expansion of '" + token.text + "' (" + origin + "): " + error.message);
    }
    active.insert(token.text);
    for (Token& t : body) {
      t.where = use;
      Expand(t, use, active, out);
    }
    active.erase(token.text);
  }

  std::vector<std::string> includeDirs_;
  std::string windowsDir_;
  bool windowsLoaded_ = false;
  std::map<std::string, Macro> macros_;
  std::vector<Token> tokens_;
  std::set<std::string> filesRead_;
};

// ---------------------------------------------------------------------------
// What the script defines

struct MenuEntry {
  std::string text;
  uint32_t id = 0;
  bool popup = false;
  bool separator = false;
  std::vector<MenuEntry> items;
};

struct MenuResource {
  int id;
  Location where;
  std::vector<MenuEntry> items;
};

struct ControlResource {
  std::string className;
  std::string text;
  int id;
  int x, y, cx, cy;
  uint32_t style, exStyle;
};

struct DialogResource {
  int id;
  Location where;
  std::string caption;
  int x, y, cx, cy;
  uint32_t style = 0, exStyle = 0;
  int pointSize = 0;
  std::string fontFace;
  std::vector<ControlResource> controls;
};

struct IconResource {
  int id;
  Location where;
  std::string path;
  std::vector<unsigned char> bytes;
};

struct Script {
  std::vector<MenuResource> menus;
  std::vector<DialogResource> dialogs;
  std::vector<IconResource> icons;
};

// ---------------------------------------------------------------------------
// Parser

// A shortcut control statement: its class and implied styles (as names from <windows.h>).
struct Shortcut {
  const char* keyword;
  const char* className;
  bool hasText;
  std::vector<const char*> defaultStyle;  // without a style argument
  std::vector<const char*> baseStyle;     // combined with a given style argument
};

const std::vector<Shortcut>& Shortcuts() {
  static const std::vector<Shortcut> table = {
      {"LTEXT", "STATIC", true, {"SS_LEFT", "WS_GROUP"}, {"SS_LEFT"}},
      {"EDITTEXT", "EDIT", false, {"ES_LEFT", "WS_BORDER", "WS_TABSTOP"}, {"ES_LEFT", "WS_BORDER", "WS_TABSTOP"}},
      {"PUSHBUTTON", "BUTTON", true, {"BS_PUSHBUTTON", "WS_TABSTOP"}, {"BS_PUSHBUTTON", "WS_TABSTOP"}},
      {"DEFPUSHBUTTON", "BUTTON", true, {"BS_DEFPUSHBUTTON", "WS_TABSTOP"}, {"BS_DEFPUSHBUTTON", "WS_TABSTOP"}},
      {"GROUPBOX", "BUTTON", true, {"BS_GROUPBOX"}, {"BS_GROUPBOX"}},
      {"AUTOCHECKBOX", "BUTTON", true, {"BS_AUTOCHECKBOX", "WS_TABSTOP"}, {"BS_AUTOCHECKBOX", "WS_TABSTOP"}},
      {"AUTORADIOBUTTON", "BUTTON", true, {"BS_AUTORADIOBUTTON", "WS_TABSTOP"}, {"BS_AUTORADIOBUTTON"}},
      {"COMBOBOX", "COMBOBOX", false, {"CBS_SIMPLE", "WS_TABSTOP"}, {}},
  };
  return table;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, Preprocessor& pp) : tokens_(std::move(tokens)), pp_(pp) {
    Token end;
    end.kind = Kind::End;
    end.where = tokens_.empty() ? Location{} : tokens_.back().where;
    tokens_.push_back(end);
  }

  Script Parse() {
    Script script;
    while (Peek().kind != Kind::End) ParseResource(script);
    return script;
  }

  // The tokens as one number expression (a constant's expansion).
  uint32_t EvaluateAll(const std::string& context) {
    uint32_t v = Expression(context);
    if (Peek().kind != Kind::End) Fail(Peek().where, context + ": unexpected " + Describe(Peek()));
    return v;
  }

 private:
  const Token& Peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool IsPunct(const Token& t, char c) const { return t.kind == Kind::Punct && t.text[0] == c; }
  bool IsKeyword(const Token& t, const char* word) const { return t.kind == Kind::Ident && Upper(t.text) == word; }
  bool Accept(char c) {
    if (!IsPunct(Peek(), c)) return false;
    Next();
    return true;
  }
  void Expect(char c, const std::string& context) {
    if (!Accept(c)) Fail(Peek().where, std::string("expected '") + c + "' " + context + ", found " + Describe(Peek()));
  }
  bool AtBegin() const { return IsKeyword(Peek(), "BEGIN") || IsPunct(Peek(), '{'); }
  bool AtEnd() const { return IsKeyword(Peek(), "END") || IsPunct(Peek(), '}'); }
  void ExpectBegin(const std::string& context) {
    if (!AtBegin()) Fail(Peek().where, "expected BEGIN " + context + ", found " + Describe(Peek()));
    Next();
  }
  std::string ExpectString(const std::string& context) {
    if (Peek().kind != Kind::String) Fail(Peek().where, "expected a string " + context + ", found " + Describe(Peek()));
    return Next().text;
  }

  // Expressions, C precedence from | down to the unary operators.
  uint32_t Expression(const std::string& context) { return Or(context); }
  uint32_t Or(const std::string& context) {
    uint32_t v = Xor(context);
    while (Accept('|')) v |= Xor(context);
    return v;
  }
  uint32_t Xor(const std::string& context) {
    uint32_t v = And(context);
    while (Accept('^')) v ^= And(context);
    return v;
  }
  uint32_t And(const std::string& context) {
    uint32_t v = Additive(context);
    while (Accept('&')) v &= Additive(context);
    return v;
  }
  uint32_t Additive(const std::string& context) {
    uint32_t v = Multiplicative(context);
    for (;;) {
      if (Accept('+')) {
        v += Multiplicative(context);
      } else if (Accept('-')) {
        v -= Multiplicative(context);
      } else {
        return v;
      }
    }
  }
  uint32_t Multiplicative(const std::string& context) {
    uint32_t v = Unary(context);
    for (;;) {
      char op = IsPunct(Peek(), '*') ? '*' : IsPunct(Peek(), '/') ? '/' : IsPunct(Peek(), '%') ? '%' : 0;
      if (!op) return v;
      const Location where = Next().where;
      uint32_t r = Unary(context);
      if (op != '*' && r == 0) Fail(where, "division by zero");
      v = op == '*' ? v * r : op == '/' ? v / r : v % r;
    }
  }
  uint32_t Unary(const std::string& context) {
    if (Accept('-')) return 0u - Unary(context);
    if (Accept('~')) return ~Unary(context);
    if (Accept('+')) return Unary(context);
    return Primary(context);
  }
  uint32_t Primary(const std::string& context) {
    const Token& t = Peek();
    if (t.kind == Kind::Number) return Next().value;
    if (IsPunct(t, '(')) {
      Next();
      uint32_t v = Expression(context);
      Expect(')', "to close the parenthesis");
      return v;
    }
    if (t.kind == Kind::Ident) {
      if (IsKeyword(t, "NOT")) Fail(t.where, "NOT is only allowed in a style, before a term");
      if (IsKeyword(t, "BEGIN") || IsKeyword(t, "END"))
        Fail(t.where, "expected a number " + context + ", found " + Describe(t));
      Fail(t.where, "'" + t.text + "' is not defined (" + context + ")");
    }
    Fail(t.where, "expected a number " + context + ", found " + Describe(t));
  }

  // A style: terms joined by |, where "NOT term" clears the term's bits.
  uint32_t Style(uint32_t initial, const std::string& context) {
    uint32_t style = initial;
    do {
      bool clear = false;
      if (IsKeyword(Peek(), "NOT")) {
        Next();
        clear = true;
      }
      uint32_t v = Xor(context);
      style = clear ? style & ~v : style | v;
    } while (Accept('|'));
    return style;
  }

  uint32_t Names(const std::vector<const char*>& names, const Location& where, const std::string& user) {
    uint32_t v = 0;
    for (const char* name : names) v |= pp_.NamedValue(name, where, user);
    return v;
  }

  int Coordinate(const std::string& what) {
    const Location where = Peek().where;
    int32_t v = static_cast<int32_t>(Expression(what));
    if (v < -32768 || v > 32767) Fail(where, what + " " + std::to_string(v) + " does not fit in 16 bits");
    return v;
  }

  int ResourceId(const Token& first) {
    if (first.kind == Kind::Ident)
      Fail(first.where,
           "'" + first.text + "' is not a defined name; resources must be named by number (is resource.h included?)");
    const Location where = first.where;
    uint32_t v = Expression("as the resource's number");
    if (v == 0 || v > 0xFFFF) Fail(where, "resource number " + std::to_string(v) + " is not between 1 and 65535");
    return static_cast<int>(v);
  }

  static int ControlId(uint32_t v) {
    v &= 0xFFFF;  // a template holds 16 bits; 0xFFFF is IDC_STATIC
    return v == 0xFFFF ? -1 : static_cast<int>(v);
  }

  void ParseResource(Script& script) {
    const Token first = Peek();
    static const std::set<std::string> kUnsupported = {
        "STRINGTABLE", "LANGUAGE", "ACCELERATORS", "RCDATA",  "BITMAP",          "CURSOR", "MENUEX",
        "FONT",        "HTML",     "MESSAGETABLE", "DLGINIT",     "TOOLBAR", "CHARACTERISTICS", "VERSION"};
    if (first.kind == Kind::Ident && kUnsupported.count(Upper(first.text)))
      Fail(first.where, Upper(first.text) + " is not supported by rcc");
    const int id = ResourceId(first);
    const Token type = Next();
    if (type.kind == Kind::Number && type.value == kManifestType) {
      ExpectString("as the manifest's file name");
      return;
    }
    if (IsKeyword(type, "VERSIONINFO")) return SkipVersionInfo(type.where);
    if (type.kind != Kind::Ident)
      Fail(type.where, "expected a resource type after the number, found " + Describe(type));
    const std::string keyword = Upper(type.text);
    SkipMemoryOptions();
    if (keyword == "MENU") {
      ParseMenu(script, id, first.where);
    } else if (keyword == "DIALOG" || keyword == "DIALOGEX") {
      ParseDialog(script, id, first.where, keyword == "DIALOGEX");
    } else if (keyword == "ICON") {
      ParseIcon(script, id, first.where);
    } else {
      Fail(type.where, "resource type '" + type.text + "' is not supported (MENU, DIALOG, DIALOGEX, ICON)");
    }
  }

  static constexpr uint32_t kManifestType = 24;

  // The fixed statements up to the first BEGIN, then the nested blocks to their END.
  void SkipVersionInfo(const Location& where) {
    while (!AtBegin()) {
      if (Peek().kind == Kind::End) Fail(where, "VERSIONINFO without BEGIN");
      Next();
    }
    int depth = 0;
    do {
      if (Peek().kind == Kind::End) Fail(where, "VERSIONINFO not closed: END expected before the end of the script");
      if (AtBegin()) ++depth;
      else if (AtEnd()) --depth;
      Next();
    } while (depth > 0);
  }

  void SkipMemoryOptions() {
    static const std::set<std::string> kOptions = {"DISCARDABLE", "MOVEABLE",   "FIXED",  "PURE",     "IMPURE",
                                                   "PRELOAD",     "LOADONCALL", "SHARED", "NONSHARED"};
    while (Peek().kind == Kind::Ident && kOptions.count(Upper(Peek().text))) Next();
  }

  void ParseMenu(Script& script, int id, const Location& where) {
    for (const MenuResource& m : script.menus)
      if (m.id == id)
        Fail(where,
             "menu " + std::to_string(id) + " defined twice (first at line " + std::to_string(m.where.line) + ")");
    MenuResource menu{id, where, {}};
    if (Peek().kind == Kind::Ident && !AtBegin())
      Fail(Peek().where, "menu option '" + Peek().text + "' is not supported");
    ExpectBegin("to open the menu");
    menu.items = MenuItems();
    script.menus.push_back(std::move(menu));
  }

  // Items up to and including the END of their block.
  std::vector<MenuEntry> MenuItems() {
    std::vector<MenuEntry> items;
    for (;;) {
      if (AtEnd()) {
        Next();
        return items;
      }
      const Token t = Next();
      MenuEntry item;
      if (IsKeyword(t, "MENUITEM")) {
        if (IsKeyword(Peek(), "SEPARATOR")) {
          Next();
          item.separator = true;
        } else {
          item.text = ExpectString("as the menu item's text");
          Expect(',', "after the menu item's text");
          const Location idAt = Peek().where;
          uint32_t v = Expression("as the menu item's command id");
          if (v > 0xFFFF) Fail(idAt, "command id " + std::to_string(v) + " does not fit in 16 bits");
          item.id = v;
          if (IsPunct(Peek(), ',')) Fail(Peek().where, "menu item options (CHECKED, GRAYED, ...) are not supported");
        }
      } else if (IsKeyword(t, "POPUP")) {
        item.popup = true;
        item.text = ExpectString("as the pop-up's text");
        if (IsPunct(Peek(), ',')) Fail(Peek().where, "pop-up options (CHECKED, GRAYED, ...) are not supported");
        ExpectBegin("to open the pop-up's items");
        item.items = MenuItems();
      } else if (t.kind == Kind::End) {
        Fail(t.where, "menu not closed: END expected before the end of the script");
      } else {
        Fail(t.where, "expected MENUITEM, POPUP or END in a menu, found " + Describe(t));
      }
      items.push_back(std::move(item));
    }
  }

  void ParseDialog(Script& script, int id, const Location& where, bool extended) {
    for (const DialogResource& d : script.dialogs)
      if (d.id == id)
        Fail(where,
             "dialog " + std::to_string(id) + " defined twice (first at line " + std::to_string(d.where.line) + ")");
    DialogResource dialog;
    dialog.id = id;
    dialog.where = where;
    dialog.x = Coordinate("the dialog's x");
    Expect(',', "after the dialog's x");
    dialog.y = Coordinate("the dialog's y");
    Expect(',', "after the dialog's y");
    dialog.cx = Coordinate("the dialog's width");
    Expect(',', "after the dialog's width");
    dialog.cy = Coordinate("the dialog's height");
    if (extended && Accept(',')) Expression("as the dialog's help id");

    bool haveStyle = false, haveCaption = false, haveFont = false;
    uint32_t style = 0;
    while (!AtBegin()) {
      const Token t = Next();
      const std::string keyword = t.kind == Kind::Ident ? Upper(t.text) : "";
      if (keyword == "STYLE") {
        style = Style(0, "in the dialog's STYLE");
        haveStyle = true;
      } else if (keyword == "EXSTYLE") {
        dialog.exStyle = Expression("in the dialog's EXSTYLE");
      } else if (keyword == "CAPTION") {
        dialog.caption = ExpectString("after CAPTION");
        haveCaption = true;
      } else if (keyword == "FONT") {
        const Location at = Peek().where;
        uint32_t size = Expression("as the font's point size");
        if (size == 0 || size > 0xFFFF) Fail(at, "font size " + std::to_string(size) + " is not a point size");
        dialog.pointSize = static_cast<int>(size);
        Expect(',', "after the font's point size");
        dialog.fontFace = ExpectString("as the font's face name");
        if (extended) {  // weight, italic, character set: accepted, not kept
          for (int i = 0; i < 3 && Accept(','); ++i) Expression("in the font's weight, italic or character set");
        }
        haveFont = true;
      } else if (keyword == "CLASS" || keyword == "MENU" || keyword == "LANGUAGE" || keyword == "CHARACTERISTICS" ||
                 keyword == "VERSION") {
        Fail(t.where, "dialog statement " + keyword + " is not supported");
      } else if (t.kind == Kind::End) {
        Fail(t.where, "dialog has no BEGIN before the end of the script");
      } else {
        Fail(t.where, "expected STYLE, EXSTYLE, CAPTION, FONT or BEGIN in the dialog, found " + Describe(t));
      }
    }
    const Location beginAt = Next().where;
    if (!haveStyle) style = Names({"WS_POPUP", "WS_BORDER", "WS_SYSMENU"}, beginAt, "a DIALOG without STYLE");
    if (haveCaption) style |= pp_.NamedValue("WS_CAPTION", beginAt, "CAPTION");
    if (haveFont) style |= pp_.NamedValue("DS_SETFONT", beginAt, "FONT");
    dialog.style = style;

    while (!AtEnd()) {
      if (Peek().kind == Kind::End) Fail(Peek().where, "dialog not closed: END expected before the end of the script");
      dialog.controls.push_back(ParseControl());
    }
    Next();
    script.dialogs.push_back(std::move(dialog));
  }

  ControlResource ParseControl() {
    const Token t = Next();
    if (t.kind != Kind::Ident) Fail(t.where, "expected a control statement or END, found " + Describe(t));
    const std::string keyword = Upper(t.text);
    ControlResource control{};
    const uint32_t childVisible = Names({"WS_CHILD", "WS_VISIBLE"}, t.where, keyword);

    if (keyword == "CONTROL") {
      control.text = ExpectString("as the control's text");
      Expect(',', "after the control's text");
      control.id = ControlId(Expression("as the control id"));
      Expect(',', "after the control id");
      control.className = ClassName();
      Expect(',', "after the control's class");
      control.style = Style(childVisible, "in the control's style");
      Expect(',', "after the control's style");
      Rectangle(control);
      if (Accept(',')) control.exStyle = Expression("in the control's extended style");
      return control;
    }

    const Shortcut* shortcut = nullptr;
    for (const Shortcut& s : Shortcuts())
      if (keyword == s.keyword) shortcut = &s;
    if (!shortcut) {
      std::string supported = "CONTROL";
      for (const Shortcut& s : Shortcuts()) supported += std::string(", ") + s.keyword;
      Fail(t.where, "'" + t.text + "' is not a supported control statement (" + supported + ")");
    }
    control.className = shortcut->className;
    if (shortcut->hasText) {
      control.text = ExpectString(std::string("as the ") + keyword + "'s text");
      Expect(',', "after the control's text");
    }
    control.id = ControlId(Expression("as the control id"));
    Expect(',', "after the control id");
    Rectangle(control);
    if (Accept(',')) {
      control.style = Style(childVisible | Names(shortcut->baseStyle, t.where, keyword), "in the control's style");
      if (Accept(',')) control.exStyle = Expression("in the control's extended style");
    } else {
      control.style = childVisible | Names(shortcut->defaultStyle, t.where, keyword + "'s default style");
    }
    return control;
  }

  void Rectangle(ControlResource& control) {
    control.x = Coordinate("the control's x");
    Expect(',', "after the control's x");
    control.y = Coordinate("the control's y");
    Expect(',', "after the control's y");
    control.cx = Coordinate("the control's width");
    Expect(',', "after the control's width");
    control.cy = Coordinate("the control's height");
  }

  std::string ClassName() {
    static const std::set<std::string> kKnown = {"BUTTON", "EDIT", "STATIC", "COMBOBOX", "LISTBOX", "SCROLLBAR"};
    const Token t = Next();
    std::string name;
    if (t.kind == Kind::String) {
      name = t.text;
    } else if (t.kind == Kind::Ident && kKnown.count(Upper(t.text))) {
      name = t.text;
    } else {
      Fail(t.where, "expected the control's class (a string such as \"Static\"), found " + Describe(t));
    }
    return kKnown.count(Upper(name)) ? Upper(name) : name;
  }

  void ParseIcon(Script& script, int id, const Location& where) {
    for (const IconResource& i : script.icons)
      if (i.id == id)
        Fail(where,
             "icon " + std::to_string(id) + " defined twice (first at line " + std::to_string(i.where.line) + ")");
    const Token file = Peek();
    const std::string name = ExpectString("as the icon's file name");
    IconResource icon{id, where, pp_.FindFile(name, where.file, file.where), {}};
    std::ifstream in(icon.path, std::ios::binary);
    icon.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    CheckIcon(icon.bytes, file.where, icon.path);
    script.icons.push_back(std::move(icon));
  }

  static void CheckIcon(const std::vector<unsigned char>& b, const Location& where, const std::string& path) {
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 6 || u16(0) != 0 || u16(2) != 1 || u16(4) == 0) Fail(where, "'" + path + "' is not an icon file");
    const uint32_t count = u16(4);
    if (b.size() < 6 + 16 * count) Fail(where, "'" + path + "' is truncated");
    for (uint32_t i = 0; i < count; ++i) {
      const size_t entry = 6 + 16 * i;
      uint64_t size = u32(entry + 8), offset = u32(entry + 12);
      if (offset + size > b.size())
        Fail(where, "'" + path + "': image " + std::to_string(i) + " lies outside the file");
    }
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  Preprocessor& pp_;
};

uint32_t Preprocessor::NamedValue(const std::string& name, const Location& where, const std::string& user) {
  if (!macros_.count(name))
    Fail(where, user + " needs " + name + ", which is not defined" +
                    (windowsLoaded_ ? " by <windows.h> (the --windows-h headers)" : " (#include <windows.h> first)"));
  Token t;
  t.kind = Kind::Ident;
  t.text = name;
  t.where = where;
  std::vector<Token> expansion;
  std::set<std::string> active;
  Expand(t, where, active, expansion);
  Parser parser(std::move(expansion), *this);
  return parser.EvaluateAll(user + " needs " + name);
}

// ---------------------------------------------------------------------------
// Output

std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '?') {
      out += "\\?";  // never part of a trigraph
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    }
  }
  return out + "\"";
}

std::string Hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08Xu", v);
  return buffer;
}

void EmitMenuItems(std::ostringstream& out, const std::string& name, const std::vector<MenuEntry>& items) {
  std::vector<std::string> childNames(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].popup && !items[i].items.empty()) {
      childNames[i] = name + "_" + std::to_string(i);
      EmitMenuItems(out, childNames[i], items[i].items);
    }
  out << "const MenuItem " << name << "[] = {\n";
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuEntry& item = items[i];
    out << "    {" << (item.separator ? "nullptr" : Literal(item.text)) << ", " << item.id << ", "
        << (item.popup ? "true" : "false") << ", " << (item.separator ? "true" : "false") << ", "
        << (childNames[i].empty() ? "nullptr" : childNames[i]) << ", " << (item.popup ? item.items.size() : 0)
        << "},\n";
  }
  out << "};\n";
}

std::string Generate(const Script& script, const std::string& scriptName) {
  std::ostringstream out;
  out << "// Generated by tools/rcc from " << scriptName << ": do not edit.\n"
      << "#include \"user/resource_tables.h\"\n\n"
      << "namespace layer::res {\n\nnamespace {\n\n";
  for (const MenuResource& menu : script.menus)
    if (!menu.items.empty()) EmitMenuItems(out, "kMenu" + std::to_string(menu.id), menu.items);
  for (const DialogResource& dialog : script.dialogs) {
    if (dialog.controls.empty()) continue;
    out << "const DialogControl kDialog" << dialog.id << "Controls[] = {\n";
    for (const ControlResource& c : dialog.controls)
      out << "    {" << Literal(c.className) << ", " << Literal(c.text) << ", " << c.id << ", " << c.x << ", " << c.y
          << ", " << c.cx << ", " << c.cy << ", " << Hex(c.style) << ", " << Hex(c.exStyle) << "},\n";
    out << "};\n";
  }
  for (const IconResource& icon : script.icons) {
    out << "const unsigned char kIcon" << icon.id << "Data[] = {";
    for (size_t i = 0; i < icon.bytes.size(); ++i) {
      if (i % 16 == 0) out << "\n   ";
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, " 0x%02X,", icon.bytes[i]);
      out << buffer;
    }
    out << "\n};\n";
  }
  out << "\n}  // namespace\n\n";

  out << "const Menu kMenus[" << std::max<size_t>(script.menus.size(), 1) << "] = {\n";
  for (const MenuResource& menu : script.menus)
    out << "    {" << menu.id << ", " << (menu.items.empty() ? "nullptr" : "kMenu" + std::to_string(menu.id)) << ", "
        << menu.items.size() << "},\n";
  out << "};\nconst int kMenuCount = " << script.menus.size() << ";\n\n";

  out << "const Dialog kDialogs[" << std::max<size_t>(script.dialogs.size(), 1) << "] = {\n";
  for (const DialogResource& d : script.dialogs)
    out << "    {" << d.id << ", " << Literal(d.caption) << ", " << d.x << ", " << d.y << ", " << d.cx << ", " << d.cy
        << ", " << Hex(d.style) << ", " << Hex(d.exStyle) << ", " << d.pointSize << ", " << Literal(d.fontFace) << ", "
        << (d.controls.empty() ? "nullptr" : "kDialog" + std::to_string(d.id) + "Controls") << ", " << d.controls.size()
        << "},\n";
  out << "};\nconst int kDialogCount = " << script.dialogs.size() << ";\n\n";

  out << "const Icon kIcons[" << std::max<size_t>(script.icons.size(), 1) << "] = {\n";
  for (const IconResource& icon : script.icons)
    out << "    {" << icon.id << ", kIcon" << icon.id << "Data, sizeof kIcon" << icon.id << "Data},\n";
  out << "};\nconst int kIconCount = " << script.icons.size() << ";\n\n";

  out << "const Menu* FindMenu(int id) {\n"
         "  for (int i = 0; i < kMenuCount; ++i)\n"
         "    if (kMenus[i].id == id) return &kMenus[i];\n"
         "  return nullptr;\n"
         "}\n\n"
         "const Dialog* FindDialog(int id) {\n"
         "  for (int i = 0; i < kDialogCount; ++i)\n"
         "    if (kDialogs[i].id == id) return &kDialogs[i];\n"
         "  return nullptr;\n"
         "}\n\n"
         "const Icon* FindIcon(int id) {\n"
         "  for (int i = 0; i < kIconCount; ++i)\n"
         "    if (kIcons[i].id == id) return &kIcons[i];\n"
         "  return nullptr;\n"
         "}\n\n"
         "}  // namespace layer::res\n";
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string DepfileEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

int Usage() {
  std::fprintf(stderr, "usage: rcc [--windows-h DIR] [-I DIR]... [--depfile FILE] -o OUTPUT.cpp SCRIPT.rc\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> includeDirs;
  std::string windowsDir, output, depfile, script;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string dir;
    if (arg == "-I") {
      if (!value(dir)) return Usage();
      includeDirs.push_back(dir);
    } else if (arg.rfind("-I", 0) == 0) {
      includeDirs.push_back(arg.substr(2));
    } else if (arg == "--windows-h") {
      if (!value(windowsDir)) return Usage();
    } else if (arg == "-o") {
      if (!value(output)) return Usage();
    } else if (arg == "--depfile") {
      if (!value(depfile)) return Usage();
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (script.empty()) {
      script = arg;
    } else {
      return Usage();
    }
  }
  if (script.empty() || output.empty()) return Usage();

  try {
    Preprocessor pp(includeDirs, windowsDir);
    Parser parser(pp.Run(script), pp);
    Script result = parser.Parse();
    if (!WriteFile(output, Generate(result, fs::path(script).filename().string()))) {
      std::fprintf(stderr, "%s: error: cannot write the output\n", output.c_str());
      return 1;
    }
    if (!depfile.empty()) {
      std::string deps = DepfileEscape(output) + ":";
      std::set<std::string> files = pp.FilesRead();
      for (const IconResource& icon : result.icons) files.insert(fs::absolute(icon.path).lexically_normal().string());
      for (const std::string& f : files) deps += " \\\n  " + DepfileEscape(f);
      if (!WriteFile(depfile, deps + "\n")) {
        std::fprintf(stderr, "%s: error: cannot write the dependency file\n", depfile.c_str());
        return 1;
      }
    }
  } catch (const CompileError& error) {
    if (error.where.file.empty())
      std::fprintf(stderr, "rcc: error: %s\n", error.message.c_str());
    else
      std::fprintf(stderr, "%s:%d: error: %s\n", error.where.file.c_str(), error.where.line, error.message.c_str());
    return 1;
  }
  return 0;
}
