// Sixteen accounts against sixteen Dovecot users, in this process: the wall time of a round of checks beside
// the slowest single account's check, CPU per account-check beside the minimal client's whole process,
// resident memory per extra account, and memory over many rounds.
//
// Tindrell runs its own WinMain and loop; the bench acts from inside it as a user would (IDM_CHECK_NOW) and
// takes a round as done when every account's session has its result and has ended.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>

#include "app/app_state.h"
#include "process/application.h"
#include "process_run.h"
#include "support/dovecot.h"
#include "support/temp_store.h"
#include "testing.h"

// Measures the program through a queue of steps that run one at a time on its own message loop.
// Plan fills the queue. A step either calls Continue itself or starts a Round, whose end
// OnAboutToBlock detects from the sessions in App before it calls Continue. When the queue is
// empty, RunNext closes the main window, WinMain returns and main gives the exit code. A step that
// does neither would leave the program waiting.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const char kPassword[] = "bench-pass";
const int kAccounts = 16;
FILE* report = stdout;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
// User plus system time of this process alone: the server and the minimal clients are separate
// processes and do not count here.
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}
// Reads a line such as "VmRSS:   1234 kB" as 1234, and gives -1 when the field is absent.
long StatusKb(const char* field) {
  std::string status = ReadFileBytes("/proc/self/status");
  size_t at = status.find(field);
  return at == std::string::npos ? -1 : atol(status.c_str() + at + strlen(field) + 1);
}
// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::deque<std::function<void()>> steps;
bool failed = false;
void RunNext() {
  if (steps.empty()) return (void)PostMessageA(App.MainWindow, WM_CLOSE, 0, 0);
  // The step leaves the queue before it runs, so the queue may change while it runs.
  auto step = std::move(steps.front());
  steps.pop_front();
  step();
}
void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
// Goes through the event loop, so the next step starts after the current one has returned instead
// of nesting inside it.
void Continue() { QTimer::singleShot(0, RunNext); }

// One round: posted, then done when a newer check than the one before has every result and every session ended.
struct RoundWatch {
  bool active = false;
  int serialBefore = 0;
  Clock::time_point start;
  double cpuStart = 0;
  std::function<void(double wallMs, double cpuMs)> done;
} watch;

void Round(std::function<void(double, double)> done) {
  // The serial and both clocks are read before the message is posted, so the figures include its
  // wait in the queue, and the last round's results cannot pass for this one's.
  watch = RoundWatch{true, App.CheckSerial, Clock::now(), CpuMs(), std::move(done)};
  PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
}

// Called each time the event loop is about to wait, so a round's end is noticed without a polling
// timer. Until the posted command has started a check, the serial has not grown and the old
// results are ignored.
void OnAboutToBlock() {
  if (!watch.active || App.CheckSerial <= watch.serialBefore) return;
  for (int i = 0; i < App.AccountCount; ++i) {
    const Session& s = App.Sessions[i];
    if (s.Result == RESULT_PENDING || s.Socket != INVALID_SOCKET || s.DeadlineTimer != 0) return;
    if (s.Result == RESULT_ERROR) {
      fprintf(stderr, "account %d failed: %s\n", i + 1, platform_testing::Tray().tip.c_str());
      failed = true;
      // With no steps left, the Continue below closes the program, and main turns the flag into
      // exit code 1.
      steps.clear();
    }
  }
  watch.active = false;
  watch.done(Ms(Clock::now() - watch.start), CpuMs() - watch.cpuStart);
  Continue();
}

// The minimal client for every account at once: what the server takes for sixteen logins side by side.
double MinimalClientsAtOnceMs(int port) {
  auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int a = 0; a < kAccounts; ++a) {
    std::string portText = std::to_string(port), user = "a" + std::to_string(a);
    std::vector<char*> argv = {const_cast<char*>(BENCH_MIN_CLIENT), const_cast<char*>("127.0.0.1"), portText.data(),
                               user.data(), const_cast<char*>(kPassword), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, BENCH_MIN_CLIENT, &actions, nullptr, argv.data(), environ) == 0) pids.push_back(pid);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Waiting starts only after every client has been launched, so they overlap and the time runs
  // until the last one exits.
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  return Ms(Clock::now() - start);
}

AccountSettings all[kAccounts];  // the sixteen accounts as loaded, to check them alone or together

// Copies into slots from 0 up: UseAccounts(5, 1) checks the sixth account in the first session.
// Call it only between rounds, since sessions and accounts share an index.
void UseAccounts(int first, int count) {
  App.AccountCount = count;
  for (int i = 0; i < count; ++i) App.Accounts[i] = all[first + i];
}

void Plan(int rounds, int soakRounds, int port) {
  const int kWarmUp = 3;
  // Static because Plan only queues the steps: they run after it has returned and still write
  // here.
  static std::vector<double> singleWall[kAccounts], singleCpu, roundWall, roundCpu, minimalCpu, minimalAtOnce;
  static long singleRss = 0, roundRss = 0;
  Then([] {
    for (int i = 0; i < kAccounts; ++i) all[i] = App.Accounts[i];
    Continue();
  });
  // Each account alone, then all together, interleaved round by round.
  for (int r = 0; r < kWarmUp + rounds; ++r) {
    // With 20 rounds the loop makes 23 turns, and turns 0 to 2 run without being recorded.
    bool record = r >= kWarmUp;
    for (int a = 0; a < kAccounts; ++a)
      Then([=] {
        UseAccounts(a, 1);
        Round([=](double wall, double cpu) {
          if (!record) return;
          singleWall[a].push_back(wall);
          singleCpu.push_back(cpu);
        });
      });
    Then([=] {
      if (r == kWarmUp + rounds - 1) singleRss = StatusKb("VmRSS:");
      UseAccounts(0, kAccounts);
      Round([=](double wall, double cpu) {
        if (!record) return;
        roundWall.push_back(wall);
        // Shared out over the accounts to compare with a single check: 32 ms for the round counts
        // as 2 ms.
        roundCpu.push_back(cpu / kAccounts);
      });
    });
    Then([=] {
      for (int a = 0; a < kAccounts && record; ++a) {
        ProcessResult m = RunProcess({BENCH_MIN_CLIENT, "127.0.0.1", std::to_string(port), all[a].User, kPassword}, {});
        minimalCpu.push_back(m.cpuMs);
      }
      if (record) minimalAtOnce.push_back(MinimalClientsAtOnceMs(port));
      Continue();
    });
  }
  Then([=] {
    roundRss = StatusKb("VmRSS:");
    double slowest = 0;
    // A round cannot end before its slowest account, so that account's median is the yardstick: a
    // ratio near 1 means the checks overlap, near 16 that they run one after another.
    for (auto& w : singleWall) slowest = std::max(slowest, Median(w));
    fprintf(report, "\nPlatform %s, face shown %s; %d measured rounds\n\n", qPrintable(QGuiApplication::platformName()),
            platform_testing::Tray().inArea ? "in a notification area" : "on the console", rounds);
    fprintf(report, "| Figure | Value |\n|---|---|\n");
    fprintf(report, "| one account's check, wall ms (median of the slowest account) | %.3f |\n", slowest);
    fprintf(report, "| round of %d accounts, wall ms (median) | %.3f |\n", kAccounts, Median(roundWall));
    fprintf(report, "| round / slowest single | %.2f |\n", Median(roundWall) / slowest);
    fprintf(report, "| %d minimal clients started at once, wall ms (median) | %.3f |\n", kAccounts,
            Median(minimalAtOnce));
    fprintf(report, "| CPU ms per account-check alone (median) | %.3f |\n", Median(singleCpu));
    fprintf(report, "| CPU ms per account-check in a round (median) | %.3f |\n", Median(roundCpu));
    fprintf(report, "| minimal client's whole process, CPU ms (median) | %.3f |\n", Median(minimalCpu));
    fprintf(report, "| round CPU per account / minimal client | %.2f |\n", Median(roundCpu) / Median(minimalCpu));
    fprintf(report, "| VmRSS kB with one account checked / with %d | %ld / %ld |\n", kAccounts, singleRss, roundRss);
    fprintf(report, "| resident kB per extra account | %.1f |\n", (roundRss - singleRss) / double(kAccounts - 1));
    fprintf(report, "\n| Rounds of %d | VmRSS kB | VmHWM kB |\n|---|---|---|\n", kAccounts);
    fflush(report);
    UseAccounts(0, kAccounts);
    Continue();
  });
  for (int r = 1; r <= soakRounds; ++r)
    Then([=] {
      Round([=](double, double) {
        // Prints about four rows: 1000 rounds give 250, 500, 750 and 1000. Below four rounds the
        // quotient is 0, so 1 replaces it to avoid a division by zero.
        if (r % (soakRounds / 4 > 0 ? soakRounds / 4 : 1) == 0)
          fprintf(report, "| %d | %ld | %ld |\n", r, StatusKb("VmRSS:"), StatusKb("VmHWM:"));
      });
    });
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 20;
  int soakRounds = argc > 2 ? atoi(argv[2]) : 1000;
  // The report keeps the real standard output under a new descriptor, closed in child processes,
  // before descriptor 1 is turned to /dev/null. Whatever else prints there stays out of the
  // tables.
  report = fdopen(fcntl(1, F_DUPFD_CLOEXEC, 3), "w");
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(devNull, 1);
  close(devNull);

  std::vector<Mailbox> boxes;
  for (int i = 0; i < kAccounts; ++i) boxes.push_back({"a" + std::to_string(i), kPassword, i % 4});
  Dovecot dovecot(boxes);
  std::string why;
  if (!dovecot.Started(&why)) {
    fprintf(stderr, "Dovecot did not start: %s\n", why.c_str());
    return 1;
  }
  TempStore store;
  store.Put("Interval", "35791");
  for (int i = 0; i < kAccounts; ++i) {
    // The first account's keys have no prefix; the second's begin with "Accounts/2/".
    std::string key = i == 0 ? "" : "Accounts/" + std::to_string(i + 1) + "/";
    store.Put(key + "POPAddress", "127.0.0.1");
    store.Put(key + "Port", std::to_string(dovecot.Port()));
    store.Put(key + "User", "a" + std::to_string(i));
    store.Put(key + "Password", kPassword);
  }
  layer::InitApplication(argc, argv);
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, OnAboutToBlock);
  // The round start-up posts is the first warm-up.
  watch = RoundWatch{true, 0, Clock::now(), CpuMs(), [](double, double) {}};
  // Only queued here: the end of the start-up round calls Continue, which takes the first step.
  // That watch can start from serial 0 because SetDefaults sets the counter to 0 inside WinMain.
  Plan(rounds, soakRounds, dovecot.Port());
  static char emptyCommandLine[] = "";
  int code = WinMain(layer::ModuleInstance(), nullptr, emptyCommandLine, SW_SHOWDEFAULT);
  fflush(report);
  layer::ShutdownApplication();
  return failed ? 1 : code;
}
