// The time from a delivery to the face showing it, for an IMAP account that idles: Tindrell in this process on a
// private Dovecot, a Maildir delivery (a rename into new/) timed to the first time the loop is about to wait with
// the new count in the tip. Median, 99th percentile and the largest of N deliveries; memory before and after.
// "idle N S": N accounts idling on the same Dovecot, the wake-ups of every thread of this process over S seconds.
// Usage: idle_latency_bench [deliveries] | idle_latency_bench idle [accounts] [seconds]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "check/imap_dialogue.h"
#include "process/application.h"
#include "support/dovecot.h"
#include "support/temp_store.h"
#include "testing.h"

namespace {

using Clock = std::chrono::steady_clock;

Dovecot* server = nullptr;
int deliveries = 100;
int delivered = 0;
bool awaiting = false;  // a delivery was made, its face not yet seen
Clock::time_point deliveredAt;
std::vector<double> latencies;
// The server's part: from the delivery to the session leaving IDLE on its news (DONE sent).
Clock::time_point leftIdleAt;
std::vector<double> serverParts, programParts;
long rssBefore = 0;

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(strlen(field)));
  return 0;
}

std::string Shown(int count) { return " - " + std::to_string(count) + (count == 1 ? " unread message" : " unread messages"); }

bool TipEndsWith(const std::string& end) {
  std::string tip = platform_testing::Tray().tip;
  return tip.size() >= end.size() && tip.compare(tip.size() - end.size(), end.size(), end) == 0;
}

// Context switches summed over the process's threads.
long WakeUps() {
  long total = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
  }
  if (tasks) closedir(tasks);
  return total;
}

int idleSeconds = 0;  // the idle mode's quiet period
long idleWakeUps = -1;

void OnAboutToBlockIdle() {
  static bool sampling = false;
  if (sampling) return;
  for (int i = 0; i < App.AccountCount; ++i)
    if (App.Sessions[i].Step != IMAP_IDLE) return;
  sampling = true;
  rssBefore = StatusKb("VmRSS:");
  long start = WakeUps();
  QTimer::singleShot(idleSeconds * 1000, [start] {
    idleWakeUps = WakeUps() - start;
    PostMessageA(App.MainWindow, WM_CLOSE, 0, 0);
  });
}

void OnAboutToBlock() {
  if (idleSeconds > 0) return OnAboutToBlockIdle();
  static bool scheduled = false, closing = false;
  if (awaiting) {
    if (leftIdleAt == Clock::time_point{} && App.Sessions[0].Step != IMAP_IDLE) leftIdleAt = Clock::now();
    if (!TipEndsWith(Shown(delivered))) return;
    Clock::time_point now = Clock::now();
    if (leftIdleAt == Clock::time_point{}) leftIdleAt = now;
    latencies.push_back(std::chrono::duration<double, std::milli>(now - deliveredAt).count());
    serverParts.push_back(std::chrono::duration<double, std::milli>(leftIdleAt - deliveredAt).count());
    programParts.push_back(std::chrono::duration<double, std::milli>(now - leftIdleAt).count());
    awaiting = false;
  }
  // The next delivery once the session idles again.
  if (scheduled || closing || App.Sessions[0].Step != IMAP_IDLE) return;
  if (delivered == 0) rssBefore = StatusKb("VmRSS:");
  if (delivered == deliveries) {
    closing = true;
    PostMessageA(App.MainWindow, WM_CLOSE, 0, 0);
    return;
  }
  scheduled = true;
  QTimer::singleShot(20, [] {
    scheduled = false;
    leftIdleAt = {};
    deliveredAt = Clock::now();
    server->Deliver("m", "bench");
    delivered++;
    awaiting = true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool idleMode = argc > 1 && std::string(argv[1]) == "idle";
  int accounts = idleMode && argc > 2 ? atoi(argv[2]) : 1;
  if (idleMode) idleSeconds = argc > 3 ? atoi(argv[3]) : 300;
  else if (argc > 1) deliveries = atoi(argv[1]);
  std::vector<Mailbox> boxes;
  for (int i = 0; i < accounts; ++i) boxes.push_back({i == 0 ? "m" : "m" + std::to_string(i + 1), "bench pass", idleMode ? 3 : 0});
  Dovecot dovecot(boxes, "127.0.0.1", {}, DovecotProtocol::kImap);
  std::string why;
  if (!dovecot.Started(&why)) {
    fprintf(stderr, "Dovecot did not start: %s\n", why.c_str());
    return 1;
  }
  server = &dovecot;
  TempStore store;
  store.Put("Interval", "35791");
  for (int i = 0; i < accounts; ++i) {
    std::string prefix = i == 0 ? "" : "Accounts/" + std::to_string(i + 1) + "/";
    for (auto [name, value] : std::map<std::string, std::string>{{"POPAddress", "127.0.0.1"},
                                                                 {"Port", std::to_string(dovecot.Port())},
                                                                 {"User", boxes[static_cast<size_t>(i)].user},
                                                                 {"Password", "bench pass"},
                                                                 {"Protocol", "1"}})
      store.Put(prefix + name, value);
  }
  FILE* report = fdopen(fcntl(1, F_DUPFD_CLOEXEC, 3), "w");
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(devNull, 1);
  close(devNull);

  layer::InitApplication(argc, argv);
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, OnAboutToBlock);
  static char emptyCommandLine[] = "";
  int code = WinMain(layer::ModuleInstance(), nullptr, emptyCommandLine, SW_SHOWDEFAULT);
  if (idleMode) {
    fprintf(report, "| Accounts idling | Seconds | Wake-ups | per minute | VmRSS kB |\n|---|---|---|---|---|\n");
    fprintf(report, "| %d | %d | %ld | %.1f | %ld |\n", accounts, idleSeconds, idleWakeUps,
            idleWakeUps * 60.0 / idleSeconds, StatusKb("VmRSS:"));
    fflush(report);
    layer::ShutdownApplication();
    return idleWakeUps < 0 ? 1 : code;
  }
  if (latencies.empty()) {
    fprintf(stderr, "no delivery was shown\n");
    return 1;
  }
  for (auto* figures : {&latencies, &serverParts, &programParts}) std::sort(figures->begin(), figures->end());
  auto at = [](const std::vector<double>& v, double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
  fprintf(report, "Platform %s, face shown %s\n", qPrintable(QGuiApplication::platformName()),
          platform_testing::Tray().inArea ? "in a notification area" : "on the console");
  fprintf(report, "| %zu deliveries | Median ms | 99th percentile ms | Largest ms |\n|---|---|---|---|\n",
          latencies.size());
  const char* names[] = {"delivery to face", "delivery to the server's news (DONE sent)", "news to face"};
  int row = 0;
  for (auto* figures : {&latencies, &serverParts, &programParts})
    fprintf(report, "| %s | %.1f | %.1f | %.1f |\n", names[row++], at(*figures, 0.5), at(*figures, 0.99), figures->back());
  fprintf(report, "\nVmRSS %ld kB after the first IDLE, %ld kB at the end\n", rssBefore, StatusKb("VmRSS:"));
  fflush(report);
  layer::ShutdownApplication();
  return code;
}
