// The five faces in a real notification area, read back from the screen and compared
// with the images of the resource script.
#include <gtest/gtest.h>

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
