// One check side by side in one run: Tindrell in this process, the minimal blocking client, fetchmail's check
// mode and mpop's status mode against the same Dovecot; round trips and bytes through a counting proxy.
// "tls N": the same over TLS, every client verifying the server against a test CA; Tindrell both with TLS from
// the first byte and with STARTTLS. "newmail N": new mail by unique ids on 10000 messages (PlanNewMail).
// "soak N [none|tls|starttls|resumed]": N checks in this process, memory and
// descriptors sampled every thousand; with a security named, against the Dovecot of the TLS comparison
// ("resumed": TLS to the server by its name, so that each check resumes the session of the one before).
//
// Tindrell runs its own WinMain and message loop here; the bench acts from inside that loop as a user would:
// it posts IDM_CHECK_NOW and reads the face each time the loop is about to wait (aboutToBlock), which gives
// the time from the checking face to the result face and to the session's end. The program's code is untouched.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "app/app_state.h"
#include "process/application.h"
#include "process_run.h"
#include "res/resource.h"
#include "support/dovecot.h"
#include "support/temp_store.h"
#include "support/test_certificates.h"
#include "testing.h"
#include "wire_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;
const char kPassword[] = "bench-pass";
FILE* report = stdout;  // standard output itself takes the program's tray lines

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This process's CPU time so far: user and system, and system alone.
std::pair<double, double> CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  double sys = u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
  return {u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + sys, sys};
}

// The steps of the run, taken one after another from the program's loop.
std::deque<std::function<void()>> steps;
void RunNext() {
  if (steps.empty()) {
    PostMessageA(App.MainWindow, WM_CLOSE, 0, 0);
    return;
  }
  auto step = std::move(steps.front());
  steps.pop_front();
  step();
}
// Ends the run early by the program's own exit path, so Dovecot and the folders are cleaned up.
bool failed = false;
void Fail(const std::string& why) {
  fprintf(stderr, "%s\n", why.c_str());
  failed = true;
  steps.clear();
  PostMessageA(App.MainWindow, WM_CLOSE, 0, 0);
}
void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
void Continue() { QTimer::singleShot(0, RunNext); }

// One check of the program in this process, from the checking face to the result face and the session's end.
struct CheckTimes {
  double faceMs, endMs, cpuMs, sysMs;
};
struct CheckWatch {
  bool active = false;
  bool sawChecking = false;
  Clock::time_point start, face;
  std::pair<double, double> cpuStart;
  std::function<void(const CheckTimes&)> done;
} watch;

void TindrellCheck(bool post, std::function<void(const CheckTimes&)> done) {
  watch = CheckWatch{true, false, Clock::now(), {}, CpuMs(), std::move(done)};
  if (post) PostMessageA(App.MainWindow, WM_COMMAND, IDM_CHECK_NOW, 0);
}

void OnAboutToBlock() {
  if (!watch.active) return;
  int icon = platform_testing::Tray().icon;
  if (icon == IDI_CHECKING) {
    watch.sawChecking = true;
    return;
  }
  if (!watch.sawChecking) return;
  if (icon == IDI_NETERROR) {
    watch.active = false;
    return Fail("a check failed: " + platform_testing::Tray().tip);
  }
  if (watch.face == Clock::time_point{}) watch.face = Clock::now();
  if (App.Sessions[0].Socket != INVALID_SOCKET) return;
  watch.active = false;
  auto cpu = CpuMs();
  watch.done({Ms(watch.face - watch.start), Ms(Clock::now() - watch.start), cpu.first - watch.cpuStart.first,
              cpu.second - watch.cpuStart.second});
  Continue();
}

// With TLS, Dovecot has a certificate (ssl = required, STLS on the plain port, a port with TLS from the first
// byte) and every client verifies it against the test CA.
bool tlsMode = false;
std::string caFile;
std::vector<std::string> clients = {"Tindrell", "minimal", "fetchmail", "mpop"};
// "Tindrell resumed" names the server as localhost, so that its session is kept, and each of its measured
// checks follows one of its own: it resumes the session that check left, as the next check in a running
// program does.
const std::vector<std::string> kTlsClients = {"Tindrell", "Tindrell STARTTLS", "Tindrell resumed", "minimal",
                                              "fetchmail", "mpop"};
bool IsOurs(const std::string& client) { return client.rfind("Tindrell", 0) == 0; }

int SecurityOf(const std::string& client) {
  if (!tlsMode) return SECURITY_NONE;
  return client == "Tindrell STARTTLS" ? SECURITY_STARTTLS : SECURITY_TLS;
}
struct Ports {
  int plain, tls;
};
int PortOf(const std::string& client, Ports ports) {
  return SecurityOf(client) == SECURITY_TLS ? ports.tls : ports.plain;
}

struct Box {
  std::string user;
  int messages;
};
const std::vector<Box> kBoxes = {{"m0", 0}, {"m3", 3}, {"m10000", 10000}};

// The peers' command lines for a mailbox on a port, their configuration files written in folder.
// With TLS each speaks it from the first byte.
std::vector<std::string> PeerCommand(const std::string& peer, const std::string& folder, const Box& box, int port) {
  std::string p = std::to_string(port);
  if (peer == "minimal" && tlsMode) return {BENCH_MIN_TLS_CLIENT, "127.0.0.1", p, box.user, kPassword, caFile};
  if (peer == "minimal") return {BENCH_MIN_CLIENT, "127.0.0.1", p, box.user, kPassword};
  std::string rc = folder + "/" + peer + "-" + box.user + "-" + p;
  if (peer == "fetchmail") {
    WriteFileBytes(rc, "poll 127.0.0.1 proto pop3 port " + p + " user \"" + box.user + "\" password \"" + kPassword +
                           (tlsMode ? "\"\n" : "\" sslproto ''\n"));
    chmod(rc.c_str(), 0600);
    std::vector<std::string> command = {"fetchmail", "-c", "-a", "--auth", "password", "--nosyslog", "-f", rc};
    // fetchmail matches a certificate against host names only, never an address: it is told 127.0.0.1's name.
    if (tlsMode)
      command.insert(command.end(), {"--ssl", "--sslcertck", "--sslcertfile", caFile, "--sslcommonname", "localhost"});
    return command;
  }
  WriteFileBytes(rc, "account default\nhost 127.0.0.1\nport " + p +
                         (tlsMode ? "\ntls on\ntls_starttls off\ntls_trust_file " + caFile : std::string("\ntls off")) +
                         "\nauth user\nuser " + box.user + "\npassword " + kPassword + "\ndelivery mbox " + folder +
                         "/mbox\n");
  chmod(rc.c_str(), 0600);
  return {"mpop", "-C", rc, "-s", "-q"};
}

struct Samples {
  std::vector<double> wall, face, cpu, sys;
};
std::map<std::pair<std::string, int>, Samples> samples;  // by client and mailbox
std::map<std::pair<std::string, int>, std::vector<WireCount>> wire;  // one per counted run
std::map<std::string, long> peakKb;                                  // the peers' largest, from the counted runs

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / v.size();
}

void UseBox(const Box& box, int port, int security, const std::string& client = "", int protocol = PROTOCOL_POP3) {
  App.Accounts[0].Protocol = protocol;
  snprintf(App.Accounts[0].POPAddress, sizeof App.Accounts[0].POPAddress, "%s",
           client == "Tindrell resumed" ? "localhost" : "127.0.0.1");
  snprintf(App.Accounts[0].User, sizeof App.Accounts[0].User, "%s", box.user.c_str());
  App.Accounts[0].Port = port;
  App.Accounts[0].Security = security;
}

// fetchmail -c exits 1 when there is no mail; anything else is a failed check.
bool PeerSucceeded(const std::string& peer, const ProcessResult& r, const Box& box) {
  int code = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
  return code == 0 || (peer == "fetchmail" && box.messages == 0 && code == 1);
}

// A counted run (through the proxy, not timed) also takes the peer's peak memory.
void PeerRun(const std::string& peer, const std::string& folder, size_t b, int port, bool record, bool verify,
             const std::map<std::string, std::string>& env, bool counted = false) {
  ProcessResult r = RunProcess(PeerCommand(peer, folder, kBoxes[b], port), env, verify, counted);
  if (verify && !PeerSucceeded(peer, r, kBoxes[b]))
    return Fail(peer + " failed on " + kBoxes[b].user + " (status " + std::to_string(r.status) + "):\n" + r.output);
  if (counted) peakKb[peer] = std::max(peakKb[peer], r.peakKb);
  if (record) {
    Samples& s = samples[{peer, static_cast<int>(b)}];
    s.wall.push_back(r.wallMs);
    s.cpu.push_back(r.cpuMs);
    s.sys.push_back(r.sysMs);
  }
}

// A proxy in front of Dovecot's plain port and, with TLS, one in front of its TLS port.
struct Proxies {
  WireProxy plain;
  std::optional<WireProxy> tls;
  Ports ports() const { return {plain.Port(), tls ? tls->Port() : plain.Port()}; }
  WireProxy& Of(const std::string& client) { return SecurityOf(client) == SECURITY_TLS ? *tls : plain; }
};

void PlanCompare(int rounds, Ports dovecot, const std::string& folder, Proxies& proxies) {
  const int kWarmUp = 3;
  std::map<std::string, std::string> env = {{"HOME", folder}};
  for (int round = 0; round < kWarmUp + rounds; ++round) {
    bool record = round >= kWarmUp;
    for (size_t b = 0; b < kBoxes.size(); ++b)
      for (const std::string& client : clients) {
        if (client == "Tindrell resumed") Then([=] {
            UseBox(kBoxes[b], PortOf(client, dovecot), SecurityOf(client), client);
            TindrellCheck(true, [](const CheckTimes&) {});
          });
        Then([=] {
          if (!IsOurs(client)) {
            PeerRun(client, folder, b, PortOf(client, dovecot), record, round == 0, env);
            if (!failed) Continue();
            return;
          }
          UseBox(kBoxes[b], PortOf(client, dovecot), SecurityOf(client), client);
          TindrellCheck(true, [=](const CheckTimes& t) {
            if (!record) return;
            Samples& s = samples[{client, static_cast<int>(b)}];
            s.face.push_back(t.faceMs);
            s.wall.push_back(t.endMs);
            s.cpu.push_back(t.cpuMs);
            s.sys.push_back(t.sysMs);
          });
        });
      }
  }
  // A few more checks of each through the proxy, counted: whether a client's last write (a close notify)
  // still crosses before the server's close is a race, so the medians are shown.
  const int kCountedRuns = 5;
  for (int run = 0; run < kCountedRuns; ++run)
    for (size_t b = 0; b < kBoxes.size(); ++b)
      for (const std::string& client : clients) {
        if (client == "Tindrell resumed") Then([=, &proxies] {
            UseBox(kBoxes[b], PortOf(client, proxies.ports()), SecurityOf(client), client);
            TindrellCheck(true, [&proxies, client](const CheckTimes&) { proxies.Of(client).Take(); });
          });
        Then([=, &proxies] {
          WireProxy& proxy = proxies.Of(client);
          std::vector<WireCount>& counts = wire[{client, static_cast<int>(b)}];
          if (!IsOurs(client)) {
            PeerRun(client, folder, b, PortOf(client, proxies.ports()), false, false, env, true);
            counts.push_back(proxy.Take());
            Continue();
            return;
          }
          UseBox(kBoxes[b], PortOf(client, proxies.ports()), SecurityOf(client), client);
          TindrellCheck(true, [&counts, &proxy](const CheckTimes&) { counts.push_back(proxy.Take()); });
        });
      }
}

long StatusKb(const char* field) {
  std::string status = ReadFileBytes("/proc/self/status");
  size_t at = status.find(field);
  return at == std::string::npos ? -1 : atol(status.c_str() + at + strlen(field) + 1);
}

void ReportCompare(int rounds) {
  std::string order;
  for (const std::string& client : clients) order += (order.empty() ? "" : ", ") + client;
  fprintf(report, "\n%d measured rounds, interleaved (%s per mailbox and round)\n\n", rounds, order.c_str());
  fprintf(
      report,
      "| Messages | Client | Check ms (median) | p90 ms | CPU ms per check (mean) | of it system | CPU ms (median) | "
      "check ratio to minimal / fetchmail / mpop | CPU ratio to minimal / fetchmail / mpop | "
      "median CPU ratio to minimal |\n");
  fprintf(report, "|---|---|---|---|---|---|---|---|---|---|\n");
  for (size_t b = 0; b < kBoxes.size(); ++b) {
    auto wallOf = [&](const std::string& c) { return Median(samples[{c, static_cast<int>(b)}].wall); };
    auto cpuOf = [&](const std::string& c) { return Mean(samples[{c, static_cast<int>(b)}].cpu); };
    for (const std::string& client : clients) {
      Samples& s = samples[{client, static_cast<int>(b)}];
      bool ours = IsOurs(client);
      std::vector<double> shown = ours ? s.face : s.wall;
      double check = Median(shown);
      std::sort(shown.begin(), shown.end());
      double p90 = shown.empty() ? 0 : shown[shown.size() * 9 / 10];
      const double medianCpu = Median(s.cpu), minimalMedianCpu = Median(samples[{"minimal", static_cast<int>(b)}].cpu);
      fprintf(report,
              "| %d | %s | %.3f%s | %.3f | %.3f | %.3f | %.3f | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.2f |\n",
              kBoxes[b].messages, client.c_str(), check,
              ours ? (" (to session end " + std::to_string(Median(s.wall)).substr(0, 5) + ")").c_str() : "", p90,
              cpuOf(client), Mean(s.sys), medianCpu, check / wallOf("minimal"), check / wallOf("fetchmail"),
              check / wallOf("mpop"), cpuOf(client) / cpuOf("minimal"), cpuOf(client) / cpuOf("fetchmail"),
              cpuOf(client) / cpuOf("mpop"), medianCpu / minimalMedianCpu);
    }
  }
  fprintf(report, "\n| Messages | Client | Connections | Round trips | Bytes to server | Bytes to client |\n");
  fprintf(report, "|---|---|---|---|---|---|\n");
  for (size_t b = 0; b < kBoxes.size(); ++b)
    for (const std::string& client : clients) {
      const std::vector<WireCount>& runs = wire[{client, static_cast<int>(b)}];
      auto median = [&](auto field) {
        std::vector<double> v;
        for (const WireCount& w : runs) v.push_back(static_cast<double>(w.*field));
        return static_cast<long>(Median(v));
      };
      fprintf(report, "| %d | %s | %ld | %ld | %ld | %ld |\n", kBoxes[b].messages, client.c_str(),
              median(&WireCount::connections), median(&WireCount::roundTrips), median(&WireCount::toServer),
              median(&WireCount::toClient));
    }
  fprintf(report, "\n| Client | Peak RSS kB |\n|---|---|\n");
  fprintf(report, "| Tindrell (this process, every check of the run) | %ld |\n", StatusKb("VmHWM:"));
  for (const std::string& client : clients)
    if (!IsOurs(client))
      fprintf(report, "| %s (largest of its counted runs) | %ld |\n", client.c_str(), peakKb[client]);
}

// "newmail N": the mailbox of 10000 messages; Tindrell's check when nothing is new (the short path: one
// "UIDL <count>") and when one message came since the check before (the whole id list and one header),
// beside the minimal client's STAT-only check. The same on IMAP, at a Dovecot that offers no IDLE so that
// each check logs out: nothing new is STATUS alone, one new adds EXAMINE, UID SEARCH and UID FETCH.
const std::string kNothingNew = "Tindrell, nothing new", kOneNew = "Tindrell, one new";
const std::string kImapNothingNew = "Tindrell IMAP, nothing new", kImapOneNew = "Tindrell IMAP, one new";
bool IsImap(const std::string& client) { return client.rfind("Tindrell IMAP", 0) == 0; }
struct ImapServer {
  const Dovecot& dovecot;
  WireProxy& proxy;
};
int delivered = 0;

void DeliverOne(const Dovecot& dovecot, const Box& box) {
  std::string maildir = dovecot.Maildir(box.user);
  struct stat owner;
  stat(maildir.c_str(), &owner);
  std::string path = maildir + "/new/1800000000.bench-new." + std::to_string(++delivered);
  WriteFileBytes(path, "From: Alice Example <alice@example.com>\r\nSubject: =?UTF-8?Q?Lunch_on_Friday?=\r\n\r\nHi.\r\n");
  (void)!chown(path.c_str(), owner.st_uid, owner.st_gid);
}

void PlanNewMail(int rounds, int port, const std::string& folder, const Dovecot& dovecot, WireProxy& proxy,
                 ImapServer imap) {
  const size_t b = 2;
  const int kWarmUp = 3;
  std::map<std::string, std::string> env = {{"HOME", folder}};
  const std::vector<std::string> ourClients = {kNothingNew, kOneNew, kImapNothingNew, kImapOneNew};
  auto ours = [=, &dovecot](const std::string& client, int atPort, std::function<void(const CheckTimes&)> done) {
    Then([=, &dovecot] {
      if (client == kOneNew) DeliverOne(dovecot, kBoxes[b]);
      if (client == kImapOneNew) DeliverOne(imap.dovecot, kBoxes[b]);
      // Account 1 is one or the other: its seen ids and UIDs are files of their own.
      UseBox(kBoxes[b], atPort, SECURITY_NONE, "", IsImap(client) ? PROTOCOL_IMAP : PROTOCOL_POP3);
      TindrellCheck(true, done);
    });
  };
  auto portOf = [=, &proxy](const std::string& client, bool counted) {
    return IsImap(client) ? (counted ? imap.proxy.Port() : imap.dovecot.Port()) : counted ? proxy.Port() : port;
  };
  // The first checks set the baselines.
  ours(kNothingNew, port, [](const CheckTimes&) {});
  ours(kImapNothingNew, imap.dovecot.Port(), [](const CheckTimes&) {});
  for (int round = 0; round < kWarmUp + rounds; ++round) {
    bool record = round >= kWarmUp;
    Then([=] {
      PeerRun("minimal", folder, b, port, record, round == 0, env);
      if (!failed) Continue();
    });
    for (const std::string& client : ourClients)
      ours(client, portOf(client, false), [=](const CheckTimes& t) {
        if (!record) return;
        Samples& s = samples[{client, static_cast<int>(b)}];
        s.face.push_back(t.faceMs);
        s.wall.push_back(t.endMs);
        s.cpu.push_back(t.cpuMs);
      });
  }
  for (int run = 0; run < 5; ++run) {
    Then([=, &proxy] {
      PeerRun("minimal", folder, b, proxy.Port(), false, false, env, true);
      wire[{"minimal", static_cast<int>(b)}].push_back(proxy.Take());
      Continue();
    });
    for (const std::string& client : ourClients) {
      WireProxy& through = IsImap(client) ? imap.proxy : proxy;
      ours(client, portOf(client, true),
           [=, &through](const CheckTimes&) { wire[{client, static_cast<int>(b)}].push_back(through.Take()); });
    }
  }
}

void ReportNewMail(int rounds) {
  const int b = 2;
  const double minimal = Median(samples[{"minimal", b}].wall);
  fprintf(report, "\n%d measured rounds, interleaved, %d messages and more (one is delivered before each one-new check)\n\n",
          rounds, kBoxes[b].messages);
  fprintf(report, "| Client | Check ms (median) | p90 ms | CPU ms (mean) | check ratio to minimal | Round trips | "
                  "Bytes to server | Bytes to client |\n|---|---|---|---|---|---|---|---|\n");
  for (const std::string& client : {std::string("minimal"), kNothingNew, kOneNew, kImapNothingNew, kImapOneNew}) {
    Samples& s = samples[{client, b}];
    std::vector<double> shown = client == "minimal" ? s.wall : s.face;
    double check = Median(shown);
    std::sort(shown.begin(), shown.end());
    double p90 = shown.empty() ? 0 : shown[shown.size() * 9 / 10];
    std::vector<double> trips, up, down;
    for (const WireCount& w : wire[{client, b}]) {
      trips.push_back(static_cast<double>(w.roundTrips));
      up.push_back(static_cast<double>(w.toServer));
      down.push_back(static_cast<double>(w.toClient));
    }
    fprintf(report, "| %s | %.3f | %.3f | %.3f | %.2f | %.0f | %.0f | %.0f |\n", client.c_str(), check, p90, Mean(s.cpu),
            check / minimal, Median(trips), Median(up), Median(down));
  }
  fprintf(report, "\nIMAP one new against IMAP nothing new: check %.2fx\n",
          Median(samples[{kImapOneNew, b}].face) / Median(samples[{kImapNothingNew, b}].face));
}

int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += !entry.path().empty();
  return n - 1;  // the iterator's own
}

void PlanSoak(int checks, int port, int security, const std::string& client) {
  Then([=] {
    UseBox(kBoxes[1], port, security, client);
    fprintf(report,
            "\n| Checks | VmRSS kB | VmHWM kB | Descriptors | ms per check | CPU ms per check |\n"
            "|---|---|---|---|---|---|\n");
    fprintf(report, "| 0 | %ld | %ld | %d | | |\n", StatusKb("VmRSS:"), StatusKb("VmHWM:"), OpenDescriptors());
    Continue();
  });
  // Per thousand checks: wall and CPU time between the samples.
  static Clock::time_point since;
  static double cpuSince;
  for (int i = 1; i <= checks; ++i)
    Then([=] {
      if (i == 1) since = Clock::now(), cpuSince = CpuMs().first;
      TindrellCheck(true, [=](const CheckTimes&) {
        if (i % 1000 != 0) return;
        fprintf(report, "| %d | %ld | %ld | %d | %.3f | %.3f |\n", i, StatusKb("VmRSS:"), StatusKb("VmHWM:"),
                OpenDescriptors(), Ms(Clock::now() - since) / 1000, (CpuMs().first - cpuSince) / 1000);
        fflush(report);
        since = Clock::now();
        cpuSince = CpuMs().first;
      });
    });
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "compare";
  int count = argc > 2 ? atoi(argv[2]) : (mode == "soak" ? 10000 : 100);
  std::string soakSecurity = mode == "soak" && argc > 3 ? argv[3] : "";
  tlsMode = mode == "tls";
  if (tlsMode) clients = kTlsClients;
  int security = soakSecurity == "tls" || soakSecurity == "resumed" ? SECURITY_TLS
                 : soakSecurity == "starttls"                       ? SECURITY_STARTTLS
                                                                    : SECURITY_NONE;
  if (tlsMode) security = SecurityOf(clients[0]);
  report = fdopen(fcntl(1, F_DUPFD_CLOEXEC, 3), "w");
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(devNull, 1);
  close(devNull);

  std::vector<Mailbox> boxes;
  for (const Box& b : kBoxes) boxes.push_back({b.user, kPassword, b.messages});
  std::optional<test_support::TestCertificates> certificates;
  std::optional<test_support::TrustOnly> trust;
  DovecotTls tls;
  if (tlsMode || !soakSecurity.empty()) {
    certificates.emplace();
    caFile = certificates->CaFile();
    trust.emplace(caFile);  // Tindrell's trust: the test CA alone
    tls = {certificates->CertificateFile(test_support::ServerCertificate::kGood),
           certificates->KeyFile(test_support::ServerCertificate::kGood)};
  }
  Dovecot dovecot(boxes, "127.0.0.1", tls);
  std::string why;
  if (!dovecot.Started(&why)) {
    fprintf(stderr, "Dovecot did not start: %s\n", why.c_str());
    return 1;
  }
  Ports ports = {dovecot.Port(), tls.certificateFile.empty() ? dovecot.Port() : dovecot.TlsPort()};
  int port = security == SECURITY_TLS ? ports.tls : ports.plain;
  TempStore store;
  TempDir folder;
  chmod(folder.Path().c_str(), 0700);
  for (auto [name, value] : std::map<std::string, std::string>{{"POPAddress", "127.0.0.1"},
                                                               {"Port", std::to_string(port)},
                                                               {"User", "m3"},
                                                               {"Password", kPassword},
                                                               {"Interval", "35791"},
                                                               {"Security", std::to_string(security)}})
    store.Put(name, value);
  Proxies proxies{WireProxy(ports.plain), {}};
  std::optional<Dovecot> imapDovecot;
  std::optional<WireProxy> imapProxy;
  if (mode == "newmail") {
    imapDovecot.emplace(std::vector<Mailbox>{{kBoxes[2].user, kPassword, kBoxes[2].messages}}, "127.0.0.1",
                        DovecotTls{}, DovecotProtocol::kImapWithoutIdle);
    if (!imapDovecot->Started(&why)) {
      fprintf(stderr, "Dovecot (IMAP) did not start: %s\n", why.c_str());
      return 1;
    }
    imapProxy.emplace(imapDovecot->Port());
  }
  if (tlsMode) proxies.tls.emplace(ports.tls);

  layer::InitApplication(argc, argv);
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, OnAboutToBlock);
  Then([] {  // the check start-up posts
    TindrellCheck(false, [](const CheckTimes&) {
      fprintf(report, "\nPlatform %s, face shown %s\n", qPrintable(QGuiApplication::platformName()),
              platform_testing::Tray().inArea ? "in a notification area" : "on the console");
    });
  });
  if (mode == "soak")
    PlanSoak(count, port, security, soakSecurity == "resumed" ? "Tindrell resumed" : "");
  else if (mode == "newmail")
    PlanNewMail(count, port, folder.Path(), dovecot, proxies.plain, {*imapDovecot, *imapProxy});
  else
    PlanCompare(count, ports, folder.Path(), proxies);
  QTimer::singleShot(0, RunNext);
  static char emptyCommandLine[] = "";
  int code = WinMain(layer::ModuleInstance(), nullptr, emptyCommandLine, SW_SHOWDEFAULT);
  if (failed) return 1;
  if (mode == "newmail") ReportNewMail(count);
  else if (mode != "soak") ReportCompare(count);
  fflush(report);
  layer::ShutdownApplication();
  return code;
}
