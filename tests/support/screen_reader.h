// What the programs on a private desktop show, read as a screen reader reads it: over the desktop's
// accessibility bus, each element with its role, its text and where it stands on the screen.
#pragma once
#include <QDBusConnection>
#include <QRect>
#include <string>
#include <vector>

#include "support/desktop.h"

struct ScreenElement {
  std::string role;  // "alert message", "label", "push button", "menu item", ...
  std::string name;  // its text
  QRect extents;     // on the screen
  int depth;         // 0 for a program, 1 for its windows, ...
};

class ScreenReader {
 public:
  // Turns accessibility on for the desktop's programs, as a screen reader does; start it before them.
  explicit ScreenReader(const Desktop& desktop);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  bool Ready() const { return ready_; }
  // Every element of every program, depth first.
  std::vector<ScreenElement> Elements();

 private:
  void Walk(const QString& service, const QString& path, int depth, std::vector<ScreenElement>& out);
  QDBusConnection session_;
  QDBusConnection accessibility_;
  bool ready_ = false;
};

// The texts of the labels inside the first element of that role (a box: "alert message"), one per
// line; empty when none shows.
std::string TextOf(const std::vector<ScreenElement>& elements, const std::string& role);
// The first element of that role and text; null when none.
const ScreenElement* Find(const std::vector<ScreenElement>& elements, const std::string& role, const std::string& name);
