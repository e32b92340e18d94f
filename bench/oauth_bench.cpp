// A check that signs in with OAuth 2.0, side by side: the real program from its start to the mail face, by
// password and by a refresh of its grant then XOAUTH2; mpop by password and by XOAUTH2 with a passwordeval
// that refreshes the grant with curl, as its users set it up. One private Dovecot with the oauth2 passdb and
// the tests' local authorization server; medians of whole runs, every grant rotated on each use.
// Usage: oauth_bench [rounds]
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/password_store.h"
#include "support/dovecot.h"
#include "support/oauth_provider.h"
#include "support/program_process.h"
#include "support/temp_store.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const char kScope[] = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
const char kPassword[] = "alice-mail-password";

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// Start to the mail face of the program's first check, in ms; -1 when it did not come.
double ProgramCheckMs(const TempStore& store) {
  Clock::time_point start = Clock::now();
  ProgramProcess program(store);
  if (!program.WaitForLine("tray: 10014", 10000)) {
    fprintf(stderr, "no mail face:\n%s\n", program.Log().c_str());
    return -1;
  }
  double ms = MsSince(start);
  program.Signal(SIGTERM);
  program.WaitExit(5000);
  return ms;
}

// A command's wall time to its exit, in ms; -1 when it failed.
double CommandMs(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = MsSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

std::string MpopRc(const std::string& folder, int port, const std::string& auth) {
  std::string rc = folder + "/mpoprc-" + std::to_string(port) + (auth.find("xoauth2") != std::string::npos ? "-oauth" : "");
  WriteFileBytes(rc, "account default\nhost 127.0.0.1\nport " + std::to_string(port) + "\ntls off\nuser alice\n" + auth +
                         "\ndelivery mbox " + folder + "/mbox\n");
  chmod(rc.c_str(), 0600);
  return rc;
}

// What an mpop user's passwordeval does: refresh the grant kept in a file, keep the rotated one, print the
// access token.
std::string RefreshScript(const std::string& folder, const OAuthProvider& provider) {
  std::string script = folder + "/refresh.sh";
  WriteFileBytes(script,
                 "#!/bin/sh\nset -e\nreply=$(curl -s --noproxy '*' -d grant_type=refresh_token"
                 " --data-urlencode refresh_token=\"$(cat " + folder + "/grant)\" -d client_id=" + provider.ClientId() +
                 " " + provider.TokenUrl() + ")\n"
                 "echo \"$reply\" | sed -n 's/.*\"refresh_token\":\"\\([^\"]*\\)\".*/\\1/p' > " + folder + "/grant.new\n"
                 "[ -s " + folder + "/grant.new ] && mv " + folder + "/grant.new " + folder + "/grant\n"
                 "echo \"$reply\" | sed -n 's/.*\"access_token\":\"\\([^\"]*\\)\".*/\\1/p'\n");
  chmod(script.c_str(), 0700);
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 30;
  OAuthProvider provider;
  std::string why;
  if (!provider.Started(&why)) {
    fprintf(stderr, "the authorization server did not start: %s\n", why.c_str());
    return 1;
  }
  Dovecot pop3({{"alice", kPassword, 3}}, "127.0.0.1", {}, DovecotProtocol::kPop3, provider.ForDovecot());
  if (!pop3.Started(&why)) {
    fprintf(stderr, "Dovecot did not start: %s\n", why.c_str());
    return 1;
  }
  TempDir folder;

  TempStore byPassword;
  byPassword.Put("POPAddress", "127.0.0.1");
  byPassword.Put("Port", std::to_string(pop3.Port()));
  byPassword.Put("User", "alice");
  byPassword.Put("Password", ProtectPassword(kPassword));

  TempStore byToken;
  byToken.Put("POPAddress", "127.0.0.1");
  byToken.Put("Port", std::to_string(pop3.Port()));
  byToken.Put("User", "alice");
  byToken.Put("Auth", "1");
  byToken.Put("OAuthClientId", provider.ClientId());
  byToken.Put("OAuthTokenUrl", provider.TokenUrl());
  byToken.Put("OAuthScope", kScope);
  byToken.Put("OAuthRefreshToken", provider.Grant(kScope).refreshToken);

  WriteFileBytes(folder.Path() + "/grant", provider.Grant(kScope).refreshToken);
  const std::string passwordRc = MpopRc(folder.Path(), pop3.Port(), std::string("auth user\npassword ") + kPassword);
  const std::string tokenRc =
      MpopRc(folder.Path(), pop3.Port(), "auth xoauth2\npasswordeval sh " + RefreshScript(folder.Path(), provider));

  struct Row {
    const char* name;
    std::function<double()> run;
    std::vector<double> ms;
  };
  std::vector<Row> rows = {
      {"Tindrell, password", [&] { return ProgramCheckMs(byPassword); }, {}},
      {"Tindrell, OAuth 2.0: refresh, then XOAUTH2", [&] { return ProgramCheckMs(byToken); }, {}},
      {"mpop, password", [&] { return CommandMs({"mpop", "-C", passwordRc, "-s", "-q"}); }, {}},
      {"mpop, XOAUTH2, passwordeval refreshing with curl", [&] { return CommandMs({"mpop", "-C", tokenRc, "-s", "-q"}); },
       {}},
  };
  // Interleaved, so that the machine's load falls on every row alike.
  for (int r = 0; r < rounds; ++r)
    for (Row& row : rows) {
      double ms = row.run();
      if (ms < 0) {
        fprintf(stderr, "%s failed\n", row.name);
        return 1;
      }
      row.ms.push_back(ms);
    }
  const double base = Median(rows[0].ms);
  printf("| Run | median ms | against Tindrell by password |\n|---|---|---|\n");
  for (const Row& row : rows) printf("| %s | %.1f | %.2fx |\n", row.name, Median(row.ms), Median(row.ms) / base);
  return 0;
}
