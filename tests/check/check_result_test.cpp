// The check result: the time text, the faces, and when the sound and the program fire.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "check/check_fixture.h"
#include "check/check_result.h"
#include "platform/pulse_server.h"
#include "platform/scratch_dir.h"
#include "platform/wav_builder.h"
#include "res/resource.h"
#include "support/case_name.h"
#include "testing.h"

namespace {

// Checks what is shown once a count is known, mostly by calling ShowCheckResult on session 0
// without a server. Each call compares the new count with the session's LastCount, then sets the
// face, the tip, the balloon, the sound and the program, and stores the count for the next call.
// The order of the calls in a sequence is therefore part of the test. The launched program is a
// small script whose recorded lines give both the number of launches and their time.
struct TimeCase {
  const char* name;
  int hour, minute, second;
  const char* text;
};

class CheckTimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(CheckTimeText, IsOnTheTwelveHourClock) {
  // Just the three clock fields are filled in; the text may not depend on the date.
  struct tm t = {};
  t.tm_hour = GetParam().hour;
  t.tm_min = GetParam().minute;
  t.tm_sec = GetParam().second;
  char text[128];
  FormatCheckTime(&t, text, sizeof text);
  EXPECT_STREQ(text, GetParam().text);
}

// Hour 0 and hour 12 both read as 12, and later hours lose 12, so 16 gives 4 and 23 gives 11. The
// hour has no leading zero, while minutes and seconds keep two digits.
INSTANTIATE_TEST_SUITE_P(Times, CheckTimeText,
                         ::testing::Values(TimeCase{"MidnightHourIsTwelveAm", 0, 0, 7, "12:00:07 AM"},
                                           TimeCase{"NoonIsTwelvePm", 12, 0, 0, "12:00:00 PM"},
                                           TimeCase{"AfternoonHasNoLeadingZero", 16, 5, 9, "4:05:09 PM"},
                                           TimeCase{"MorningWithTwoDigits", 10, 30, 0, "10:30:00 AM"},
                                           TimeCase{"LastSecondBeforeNoon", 11, 59, 59, "11:59:59 AM"},
                                           TimeCase{"LastHourOfTheDay", 23, 0, 1, "11:00:01 PM"}),
                         test_support::CaseName());

// A program for the launches: appends a line to a file in the folder.
std::string WriteRecorder(const std::string& folder) {
  std::string path = folder + "/record.sh";
  // Writes seconds since the epoch with a fraction, one line per launch: Runs counts the lines and
  // the sound test reads the time. The quotes keep a folder name with spaces in one piece.
  WriteFileBytes(path, "#!/bin/sh\ndate +%s.%N >> '" + folder + "/runs'\n");
  // Without the execute bit the script could not be started as a program.
  chmod(path.c_str(), 0755);
  return path;
}

// Counts line ends, so a launch counts once its line is complete.
int Runs(const std::string& folder) {
  std::string text = ReadFileBytes(folder + "/runs");
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Gives the sound and the program the same rule, so one expected list serves both. Only the test
// that times the sound writes ding.wav; the others look at PlayedSounds without the file being
// there.
void AlertsOn(int when, const std::string& program, const std::string& folder) {
  App.settings.Sound = 1;
  App.settings.WhenToPlaySound = when;
  snprintf(App.settings.SoundFile, sizeof App.settings.SoundFile, "%s/ding.wav", folder.c_str());
  App.settings.RunProgram = 1;
  App.settings.WhenToRunProgram = when;
  snprintf(App.settings.ProgramFile, sizeof App.settings.ProgramFile, "%s", program.c_str());
  snprintf(App.settings.ProgramDir, sizeof App.settings.ProgramDir, "%s", folder.c_str());
}

struct SequenceCase {
  const char* name;
  // 0 fires whenever mail waits, 1 only when the count is above the one before, and 2 never.
  int when;
  std::vector<int> counts;
  // Runs parallel to counts, as faces does: entry i is what check i must do, so the three lists
  // need the same length.
  std::vector<bool> fires;
  std::vector<int> faces;
};

class ResultSequence : public AppTestWithParam<SequenceCase> {
 protected:
  CheckSetup check{*this};
};

TEST_P(ResultSequence, FiresBothAlertsByTheRule) {
  const SequenceCase& c = GetParam();
  AlertsOn(c.when, WriteRecorder(scratch.Path()), scratch.Path());
  int fired = 0;
  for (size_t i = 0; i < c.counts.size(); ++i) {
    SCOPED_TRACE("check " + std::to_string(i) + " count " + std::to_string(c.counts[i]));
    ShowCheckResult(&App.Sessions[0], c.counts[i]);
    // A bool adds 0 or 1, giving the running total to hold against PlayedSounds, which keeps the
    // sounds of earlier checks too.
    fired += c.fires[i];
    EXPECT_EQ(platform_testing::Tray().icon, c.faces[i]);
    EXPECT_EQ(static_cast<int>(platform_testing::PlayedSounds().size()), fired);
    // The stored count is what the next check is compared with, so it must change even when
    // nothing fires.
    EXPECT_EQ(App.Sessions[0].LastCount, c.counts[i]);
  }
  // The script runs as a process of its own and may write late, so the test first waits for the
  // expected number and then 200 ms more for one too many.
  EXPECT_TRUE(WaitFor([&] { return Runs(scratch.Path()) >= fired; })) << Runs(scratch.Path());
  EXPECT_FALSE(WaitFor([&] { return Runs(scratch.Path()) > fired; }, 200));
  EXPECT_TRUE(check.boxes.empty());
}

const int M = IDI_MAIL, N = IDI_NOMAIL;
// Under rule 1 the counts 0, 3, 3, 2, 3 fire at the first 3 and at the last. The last fires
// because it is above the 2 just before it, although 3 had been seen already: the previous count
// decides, not the highest.
INSTANTIATE_TEST_SUITE_P(
    Rules, ResultSequence,
    ::testing::Values(SequenceCase{"WhenNewMail", 1, {0, 3, 3, 2, 3}, {0, 1, 0, 0, 1}, {N, M, M, M, M}},
                      SequenceCase{"WhenMail", 0, {0, 3, 3, 2, 3}, {0, 1, 1, 1, 1}, {N, M, M, M, M}},
                      SequenceCase{"OtherWhenNeverFires", 2, {0, 3, 4}, {0, 0, 0}, {N, M, M}},
                      SequenceCase{"NegativeCountShowsNoMail", 0, {-1, -1}, {0, 0}, {N, N}}),
    test_support::CaseName());

// The balloon: its rule on the same counts as the sound's and the program's, its texts.
struct BalloonCase {
  const char* name;
  int notify;
  // Uses the same codes as the sound's rule: 0 for waiting mail, 1 for a rise, others never.
  int when;
  std::vector<int> counts;
  std::vector<std::string> texts;  // "" for a check that shows none
};

class BalloonSequence : public AppTestWithParam<BalloonCase> {
 protected:
  CheckSetup check{*this};
};

TEST_P(BalloonSequence, ShowsTheBalloonByTheRule) {
  const BalloonCase& c = GetParam();
  App.settings.Notify = c.notify;
  App.settings.WhenToNotify = c.when;
  size_t shown = 0;
  for (size_t i = 0; i < c.counts.size(); ++i) {
    SCOPED_TRACE("check " + std::to_string(i) + " count " + std::to_string(c.counts[i]));
    ShowCheckResult(&App.Sessions[0], c.counts[i]);
    std::vector<platform_testing::BalloonShown> balloons = platform_testing::Balloons();
    if (!c.texts[i].empty()) {
      // The expected total goes up only for a check that has a text; the comparison after this
      // block then covers the silent checks as well.
      ASSERT_EQ(balloons.size(), ++shown);
      EXPECT_EQ(balloons.back().title, "Tindrell");
      EXPECT_EQ(balloons.back().text, c.texts[i]);
    }
    EXPECT_EQ(balloons.size(), shown);
    // rfind with position 0 matches at the start alone, so this asks whether the tip begins with
    // the text.
    EXPECT_EQ(platform_testing::Tray().tip.rfind("Tindrell - ", 0), 0u) << "the face's tip stays";
  }
}

// Rule 1 shows the rise: 0 to 1 gives 1, 1 to 3 gives 2, 2 to 3 gives 1, and no rise gives
// nothing. Rule 0 shows the whole count. From -2 to 2 the text says 2, not 4, because a negative
// previous count is taken as none. One message has its own singular wording.
INSTANTIATE_TEST_SUITE_P(
    Rules, BalloonSequence,
    ::testing::Values(BalloonCase{"WhenNewMailCountsTheNewOnes",
                                  1,
                                  1,
                                  {0, 1, 1, 3, 2, 3},
                                  {"", "1 new message", "", "2 new messages", "", "1 new message"}},
                      BalloonCase{"WhenMailCountsAllThatWait",
                                  1,
                                  0,
                                  {0, 1, 3, 3, -1},
                                  {"", "1 message waiting", "3 messages waiting", "3 messages waiting", ""}},
                      BalloonCase{"NewAfterANegativeCountAreAllThatWait", 1, 1, {-2, 2}, {"", "2 new messages"}},
                      BalloonCase{"OtherWhenNeverFires", 1, 2, {0, 3, 4}, {"", "", ""}},
                      BalloonCase{"OffShowsNone", 0, 0, {3, 4}, {"", ""}}),
    test_support::CaseName());

TEST_F(CheckTest, BalloonComesBeforeTheProgram) {
  // The missing program makes the launch open an error box, and the hook uses that moment to see
  // what came earlier.
  AlertsOn(0, scratch.Path() + "/no-such-program", scratch.Path());
  App.settings.Notify = 1;
  // A number the run cannot produce, so the test also fails if no box ever opens.
  size_t balloonsAtBox = 99;
  platform_testing::SetMessageBoxHook([&](const std::string&, const std::string&) {
    balloonsAtBox = platform_testing::Balloons().size();
    return IDOK;
  });
  ShowCheckResult(&App.Sessions[0], 1);
  EXPECT_EQ(balloonsAtBox, 1u);
  EXPECT_EQ(platform_testing::PlayedSounds().size(), 1u);
}

TEST_F(CheckTest, TipGivesTimeAndCountTheSameForOneAndNone) {
  // The tip has no singular, so 1 gives " - 1 messages waiting", and a negative count is shown as
  // it came.
  for (int count : {0, 1, -2}) {
    ShowCheckResult(&App.Sessions[0], count);
    std::string tip = platform_testing::Tray().tip;
    std::string tail = " - " + std::to_string(count) + " messages waiting";
    EXPECT_EQ(tip.rfind("Tindrell - ", 0), 0u) << tip;
    // The time in the middle changes from run to run, so just the start and the end of the tip are
    // compared.
    EXPECT_EQ(tip.substr(tip.size() - tail.size()), tail) << tip;
  }
}

TEST_F(CheckTest, SoundPlaysToItsEndBeforeTheProgramStarts) {
  platform_tests::PulseServer sound;
  std::string why;
  if (!sound.Start(&why)) GTEST_SKIP() << "no sound server: " << why;
  // Has to be set before the result is shown, as that is when the sound is played.
  platform_tests::ScopedEnv address("PULSE_SERVER", sound.Address());
  const int kSoundMs = 400;
  AlertsOn(0, WriteRecorder(scratch.Path()), scratch.Path());
  platform_tests::Bytes wav = platform_tests::PcmWav(kSoundMs);
  // The path comes from AlertsOn, so the file can be written only after that call.
  WriteFileBytes(App.settings.SoundFile, std::string(wav.begin(), wav.end()));

  // The wall clock, because the script's date command writes seconds since the epoch; a steady
  // clock has no common zero with it.
  double started = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  ShowCheckResult(&App.Sessions[0], 2);
  ASSERT_TRUE(WaitFor([&] { return Runs(scratch.Path()) == 1; }));
  // stod stops at the line end, and the wait above made sure the one line is complete.
  double launched = std::stod(ReadFileBytes(scratch.Path() + "/runs"));
  // The launch must come at least 0.4 s after the start, the full length of the sound.
  EXPECT_GE(launched - started, kSoundMs / 1000.0) << "the program ran while the sound still played";
}

TEST_F(CheckTest, LaunchFailureBoxComesAfterTheSound) {
  AlertsOn(0, scratch.Path() + "/no-such-program", scratch.Path());
  // Read inside the box hook: it turns to 1 only if the sound was played before the failed launch
  // was reported.
  size_t soundsAtBox = 99;
  platform_testing::SetMessageBoxHook([&](const std::string&, const std::string&) {
    soundsAtBox = platform_testing::PlayedSounds().size();
    return IDOK;
  });
  ShowCheckResult(&App.Sessions[0], 1);
  EXPECT_EQ(soundsAtBox, 1u);
}

}  // namespace
