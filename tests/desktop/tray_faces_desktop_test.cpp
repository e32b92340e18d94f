// The five faces in a real notification area, read back from the screen and compared
// with the images of the resource script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QToolTip>
#include <fstream>

#include "app/tray_faces.h"
#include "support/app_fixture.h"
#include "support/case_name.h"
#include "support/desktop.h"
#include "support/screenshot.h"
#include "testing.h"
#include "user/icon_handle.h"

extern Desktop* TheDesktop;

namespace {

struct FaceCase {
  int icon;
  const char* name;
};

class TrayOnDesktop : public AppTestWithParam<FaceCase> {};

TEST_P(TrayOnDesktop, ShowsExactlyTheFacesImageInTheNotificationArea) {
  const FaceCase& c = GetParam();
  StartProgram();
  ASSERT_TRUE(platform_testing::Tray().present);
  if (c.icon != IconIdle) SetTrayState(c.icon, "tip");
  HICON handle = static_cast<HICON>(LoadImageA(nullptr, MAKEINTRESOURCEA(c.icon), IMAGE_ICON, 16, 16, 0));
  QImage icon = layer::IconFromHandle(handle)->image.convertToFormat(QImage::Format_ARGB32);
  QImage shot;
  QRect face;
  // The host paints the icon a moment after the change: read the screen until it matches.
  bool shown = WaitFor([&] {
    shot = TheDesktop->Screenshot().convertToFormat(QImage::Format_ARGB32);
    face = Desktop::FindTrayIcon(shot);
    return face.width() == 16 && face.height() == 16 && test_support::IconMismatches(shot, face.topLeft(), icon) == 0;
  });
  shot.copy(Desktop::kTrayArea).save(QString("shot-tray-%1.png").arg(c.name));
  ASSERT_TRUE(shown) << c.name << ": face at " << face.x() << "," << face.y() << " " << face.width() << "x"
                     << face.height();
  DestroyIcon(handle);
}

INSTANTIATE_TEST_SUITE_P(Faces, TrayOnDesktop,
                         ::testing::Values(FaceCase{IconIdle, "idle"}, FaceCase{IconChecking, "checking"},
                                           FaceCase{IconMail, "mail"}, FaceCase{IconNoMail, "nomail"},
                                           FaceCase{IconError, "error"}),
                         test_support::CaseName());

}  // namespace

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Each change is painted before the next: the host shows every face, as in a check.
TEST(TrayFaceChanges, TwoThousandPaintedChangesDoNotGrowTheProcess) {
  AppFixture program;
  program.StartProgram();
  const int faces[] = {IconChecking, IconMail, IconNoMail, IconError};
  auto change = [&](int i) {
    SetTrayState(faces[i % 4], i % 2 ? "Connecting to POP" : "Tindrell - 4:05:09 PM - 3 messages waiting");
    platform_testing::Pump(1);
  };
  for (int i = 0; i < 200; ++i) change(i);
  platform_testing::Pump(50);
  long before = ResidentKb();
  for (int i = 0; i < 2000; ++i) change(i);
  platform_testing::Pump(50);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator grows on its own; its leak check covers this build
  EXPECT_LT(ResidentKb() - before, 300) << "kB grown over two thousand changes";
#else
  (void)before;
#endif
}

}  // namespace

namespace {

// Counts the paints of every widget and window of the process.
class PaintCounter : public QObject {
 public:
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) ++paints;
    return false;
  }
};

// The server shows each face from a pixmap made once: a change paints nothing in the process.
TEST(TrayFaceChanges, AChangeOfFacePaintsNothingInTheProcessAndTheScreenShowsTheLastFace) {
  AppFixture program;
  program.StartProgram();
  const int faces[] = {IconChecking, IconMail, IconNoMail, IconError};
  for (int face : faces) SetTrayState(face, "tip");  // each face drawn once
  platform_testing::Pump(50);
  PaintCounter counter;
  for (int i = 0; i < 40; ++i) {
    SetTrayState(faces[i % 4], "tip");
    platform_testing::Pump(1);
  }
  platform_testing::Pump(50);
  EXPECT_EQ(counter.paints, 0);
  EXPECT_GE(TheDesktop->MsUntilTrayShows(IsRed, 3000), 0) << "the error face, the last one set";
}

TEST(TrayTip, RestingThePointerOnTheIconShowsTheEntrysTip) {
  AppFixture program;
  program.StartProgram();
  SetTrayState(IconMail, "Tindrell - 4:05:09 PM - 3 messages waiting");
  QRect face;
  ASSERT_TRUE(WaitFor([&] {
    face = Desktop::FindTrayIcon(TheDesktop->Screenshot());
    return face.width() == 16;
  }));
  const std::string x = std::to_string(face.center().x()), y = std::to_string(face.center().y());
  ASSERT_EQ(TheDesktop->Run({"xdotool", "mousemove", x, y, "mousemove_relative", "1", "0"}), 0);
  EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), "Tindrell - 4:05:09 PM - 3 messages waiting");
  // Away from the icon the tip goes.
  ASSERT_EQ(TheDesktop->Run({"xdotool", "mousemove", "40", "300"}), 0);
  EXPECT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
}

}  // namespace
