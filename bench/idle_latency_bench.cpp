// The time from a delivery to the face showing it, for an IMAP account that idles: Tindrell in this process on a
// private Dovecot, a Maildir delivery (a rename into new/) timed to the first time the loop is about to wait with
// the new count in the tip. Median, 99th percentile and the largest of N deliveries; memory before and after.
// Usage: idle_latency_bench [deliveries]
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

void OnAboutToBlock() {
  static bool scheduled = false, closing = false;
  if (awaiting) {
    if (!TipEndsWith(Shown(delivered))) return;
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - deliveredAt).count());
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
    deliveredAt = Clock::now();
    server->Deliver("m", "bench");
    delivered++;
    awaiting = true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) deliveries = atoi(argv[1]);
  Dovecot dovecot({{"m", "bench pass", 0}}, "127.0.0.1", {}, DovecotProtocol::kImap);
  std::string why;
  if (!dovecot.Started(&why)) {
    fprintf(stderr, "Dovecot did not start: %s\n", why.c_str());
    return 1;
  }
  server = &dovecot;
  TempStore store;
  for (auto [name, value] : std::map<std::string, std::string>{{"POPAddress", "127.0.0.1"},
                                                               {"Port", std::to_string(dovecot.Port())},
                                                               {"User", "m"},
                                                               {"Password", "bench pass"},
                                                               {"Protocol", "1"},
                                                               {"Interval", "35791"}})
    store.Put(name, value);
  FILE* report = fdopen(fcntl(1, F_DUPFD_CLOEXEC, 3), "w");
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(devNull, 1);
  close(devNull);

  layer::InitApplication(argc, argv);
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, OnAboutToBlock);
  static char emptyCommandLine[] = "";
  int code = WinMain(layer::ModuleInstance(), nullptr, emptyCommandLine, SW_SHOWDEFAULT);
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) {
    fprintf(stderr, "no delivery was shown\n");
    return 1;
  }
  auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))]; };
  fprintf(report, "Platform %s, face shown %s\n", qPrintable(QGuiApplication::platformName()),
          platform_testing::Tray().inArea ? "in a notification area" : "on the console");
  fprintf(report, "| Deliveries | Median ms | 99th percentile ms | Largest ms | VmRSS before kB | VmRSS after kB |\n");
  fprintf(report, "|---|---|---|---|---|---|\n");
  fprintf(report, "| %zu | %.1f | %.1f | %.1f | %ld | %ld |\n", latencies.size(), at(0.5), at(0.99), latencies.back(),
          rssBefore, StatusKb("VmRSS:"));
  fflush(report);
  layer::ShutdownApplication();
  return code;
}
