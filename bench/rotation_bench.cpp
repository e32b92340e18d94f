// Refresh-token rotation under SIGKILL: the real program refreshes at start (its token lasts 30 s, inside the
// 60 s margin) against the local authorization server, and is killed at a random moment of that refresh.
// After each kill the store must hold a whole value: the new grant, or the old one only when the kill fell
// between the server's rotation and the store's write (then the old grant is spent and the next start
// must say the sign-in expired). A grant once stored never goes back to an older one.
// Usage: rotation_bench [runs] [seconds at most]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/password_store.h"
#include "support/oauth_provider.h"
#include "support/program_process.h"
#include "support/temp_store.h"

namespace {

using Clock = std::chrono::steady_clock;
const char kScope[] = "https://outlook.office.com/POP.AccessAsUser.All offline_access";

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The stored grant, unsealed (a plain one as it is); *whole false when the value cannot be read.
std::string StoredGrant(const TempStore& store, bool* whole) {
  std::string value = store.Get("OAuthRefreshToken");
  char grant[4096];
  *whole = !value.empty() && UnprotectPassword(value.c_str(), grant, sizeof grant) && grant[0];
  return *whole ? grant : "";
}

void PutAccount(const TempStore& store, const OAuthProvider& provider, const std::string& grant) {
  store.Put("POPAddress", "127.0.0.1");
  store.Put("Port", "1");  // nothing listens: only the refresh matters here
  store.Put("User", "alice");
  store.Put("Logging", "on");
  store.Put("Auth", "1");
  store.Put("OAuthClientId", provider.ClientId());
  store.Put("OAuthTokenUrl", provider.TokenUrl());
  store.Put("OAuthScope", kScope);
  store.Put("OAuthRefreshToken", grant);
}

// Start to the rotated grant in the store, in ms, or -1 when it did not come within 10 s.
double UninterruptedRefreshMs(const TempStore& store, const std::string& grant) {
  Clock::time_point start = Clock::now();
  ProgramProcess program(store);
  while (MsSince(start) < 10000) {
    bool whole;
    std::string now = StoredGrant(store, &whole);
    if (whole && now != grant) return MsSince(start);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return -1;
}

// One uninterrupted refresh under strace: ms from the token reply's first bytes reaching the program to the
// rename that puts the rotated grant in the store (the client's share of the window); -1 when not seen.
double TracedWindowMs(const TempStore& store, const std::string& folder) {
  std::string trace = folder + "/trace.txt";
  ProgramEnv env;
  env.wrapper = {"strace", "-f", "-ttt", "-e", "trace=read,recvfrom,rename,renameat,renameat2", "-o", trace};
  {
    ProgramProcess program(store, env);
    bool whole;
    std::string before = StoredGrant(store, &whole);
    for (int i = 0; i < 1000 && StoredGrant(store, &whole) == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The program is strace's child: it gets the SIGTERM, and strace ends with it.
    std::string children = ReadFileBytes("/proc/" + std::to_string(program.Pid()) + "/task/" +
                                         std::to_string(program.Pid()) + "/children");
    if (atoi(children.c_str()) > 0) kill(atoi(children.c_str()), SIGTERM);
    program.WaitExit(5000);
  }
  double reply = -1, stored = -1;
  std::string text = ReadFileBytes(trace);
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    double t = atof(line.c_str() + space + 1) * 1000;
    if (reply < 0 && line.find("\"HTTP/1.1 200") != std::string::npos) reply = t;
    // The store's atomic write: a temporary "@.tmp…" renamed to the value's "@" (the only value written here).
    if (reply >= 0 && stored < 0 && line.find("rename") != std::string::npos && line.find("\"@\")") != std::string::npos)
      stored = t;
  }
  return reply >= 0 && stored >= 0 ? stored - reply : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 200;
  int budgetSeconds = argc > 2 ? atoi(argv[2]) : 600;
  OAuthProviderOptions options;
  options.accessTokenSeconds = 30;
  OAuthProvider provider(options);
  std::string why;
  if (!provider.Started(&why)) {
    fprintf(stderr, "the authorization server did not start: %s\n", why.c_str());
    return 1;
  }
  std::string grant = provider.Grant(kScope).refreshToken;
  if (grant.empty()) {
    fprintf(stderr, "no first grant\n");
    return 1;
  }
  TempStore store;
  PutAccount(store, provider, grant);

  // The refresh's span from the program's start: where the kills fall.
  std::vector<double> spans;
  for (int i = 0; i < 5; ++i) {
    double ms = UninterruptedRefreshMs(store, grant);
    if (ms < 0) {
      fprintf(stderr, "an uninterrupted refresh did not store its grant\n");
      return 1;
    }
    spans.push_back(ms);
    bool whole;
    grant = StoredGrant(store, &whole);
  }
  std::sort(spans.begin(), spans.end());
  const double from = spans.front() * 0.6, to = spans.back() * 1.1;
  printf("uninterrupted refresh from start to the stored grant: %.1f to %.1f ms; kills fall in [%.1f, %.1f] ms\n",
         spans.front(), spans.back(), from, to);

  TempDir traces;
  std::vector<double> windows;
  for (int i = 0; i < 5; ++i) {
    double ms = TracedWindowMs(store, traces.Path());
    if (ms >= 0) windows.push_back(ms);
    bool whole;
    grant = StoredGrant(store, &whole);
  }
  std::sort(windows.begin(), windows.end());
  if (!windows.empty())
    printf("the program's share of the window (reply read to the store's rename, under strace): %.2f to %.2f ms\n",
           windows.front(), windows.back());

  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> delay(from, to);
  int newStored = 0, oldStillGood = 0, oldSpent = 0, broken = 0, backwards = 0, silent = 0, done = 0;
  std::vector<double> spentDelays;
  std::set<std::string> older;  // every grant the store held before the current one
  Clock::time_point began = Clock::now();
  for (; done < runs && MsSince(began) < budgetSeconds * 1000.0; ++done) {
    double killAt = delay(random);
    {
      Clock::time_point start = Clock::now();
      ProgramProcess program(store);
      std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(killAt * 1000)));
      program.Signal(SIGKILL);
      program.WaitExit(5000);
    }
    bool whole;
    std::string now = StoredGrant(store, &whole);
    if (!whole) {
      ++broken;
      break;
    }
    if (now != grant) {
      if (older.count(now)) ++backwards;
      ++newStored;
      older.insert(grant);
      grant = now;
      continue;
    }
    // The old grant: still good (the kill came before the server rotated it), or spent in the window.
    OAuthTokens probe = provider.Refresh(grant);
    if (probe.error.empty()) {
      ++oldStillGood;
      older.insert(grant);
      grant = probe.refreshToken;
      store.Put("OAuthRefreshToken", grant);
      continue;
    }
    ++oldSpent;
    spentDelays.push_back(killAt);
    // The next start must say so, never fail in silence.
    {
      ProgramProcess program(store);
      bool said = false;
      for (int i = 0; i < 100 && !said; ++i) {
        said = program.Log().find("The sign-in has expired") != std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!said) ++silent;
      program.Signal(SIGTERM);
      program.WaitExit(5000);
    }
    older.insert(grant);
    grant = provider.Grant(kScope).refreshToken;
    store.Put("OAuthRefreshToken", grant);
  }
  printf("runs %d in %.0f s: new grant stored %d, old grant still good (killed before the rotation) %d, "
         "old grant spent (killed between the rotation and the store's write) %d\n",
         done, MsSince(began) / 1000, newStored, oldStillGood, oldSpent);
  printf("store not whole %d, went back to an older grant %d, spent grant not reported at the next start %d\n",
         broken, backwards, silent);
  if (!spentDelays.empty()) {
    std::sort(spentDelays.begin(), spentDelays.end());
    printf("kills that spent the grant fell at %.2f to %.2f ms; window estimated at %.2f ms (%d of %d kills over %.1f ms)\n",
           spentDelays.front(), spentDelays.back(), (to - from) * oldSpent / std::max(done, 1), oldSpent, done,
           to - from);
  } else {
    printf("no kill fell in the window: under %.2f ms (1 in %d kills over %.1f ms)\n", (to - from) / std::max(done, 1),
           done, to - from);
  }
  return broken || backwards || silent ? 1 : 0;
}
