// The authorization server runs as node in its own process group, so a stop reaches it whatever it
// started; it writes its issuer to a file once it listens. The fixture's own client (client.mjs) and
// the stand-ins run as node too, each bounded in time and stopped with its group.
#include "support/oauth_provider.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/test_certificates.h"

// Runs an authorization server as a child process and drives it with further short-lived node
// programs. The constructor checks the installation, spawns the server and waits for the ready
// file that carries its issuer; a failure on the way is kept as text for Started(). Each grant,
// refresh or revocation then spawns the client with a changed copy of the test's environment,
// waits for it, and picks the result out of the JSON in its output file. All files lie in the
// fixture's own folder, with a shared run counter keeping the output names apart. The destructor
// stops the server's process group.
extern char** environ;

namespace {

const char kSetUp[] = "run bash tools/setup.sh, which installs it";

std::string FindNode() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/node";
    // Empty entries are skipped. For "/a::/b" the candidates are "/a/node" and "/b/node": the
    // empty entry has start and end both at 3.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The test's environment with some variables set.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // A variable that is about to be set is left out here, so the child never sees both its old
    // and its new value.
    if (changes.count(text.substr(0, text.find('='))) == 0) result.push_back(text);
  }
  for (const auto& [name, value] : changes) result.push_back(name + "=" + value);
  return result;
}

// Starts a program in a process group of its own, its output (both streams) in a file.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const std::string& output) {
  // Both arrays only borrow the strings' memory, so args and environment must stay unchanged until
  // the spawn has returned.
  std::vector<char*> argv, envp;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: stdout is opened first, then stderr becomes a
  // duplicate of it and shares its file position.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's own pid. That is what lets Finish and the
  // destructor signal the whole group through the negated pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program.
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the process until the deadline, then stops its whole group; true when it exited 0 by itself.
bool Finish(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  pid_t done = 0;
  // WNOHANG returns 0 while the process runs, so the loop ends either with the process reaped or
  // with done still 0 at the deadline.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(-pid, SIGKILL);
  // Reaps a process that outlived the deadline. This wait may block because the group was just
  // sent SIGKILL.
  if (done == 0) ::waitpid(pid, &status, 0);
  // done is the pid only when the process ended before the deadline, so one stopped here counts as
  // a failure.
  return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A string or number member of a flat JSON object; the values here need no unescaping.
std::string JsonValue(const std::string& json, const std::string& name) {
  // The colon must follow the name directly and the value the colon, so this reads compact JSON
  // only. From {"expires_in":3600,"scope":"mail"} it takes 3600 up to the comma, and mail from
  // between its quotes. A missing member gives "".
  std::string key = "\"" + name + "\":";
  size_t at = json.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
  return json.substr(at, json.find_first_of(",}", at) - at);
}

}  // namespace

OAuthProvider::OAuthProvider(const OAuthProviderOptions& options)
    : oauthDir_(std::string(TINDRELL_SOURCE_DIR) + "/tests/support/oauth"),
      clientId_(options.clientId),
      https_(options.https) {
  std::string node = FindNode();
  // Each early return leaves pid_ at -1 and a reason in failure_, so the destructor has nothing to
  // stop and Started() reports false.
  if (node.empty()) {
    failure_ = std::string("node is not installed: ") + kSetUp;
    return;
  }
  if (access((oauthDir_ + "/node_modules/oidc-provider/package.json").c_str(), R_OK) != 0) {
    failure_ = oauthDir_ + "/node_modules is missing: " + kSetUp + " (npm ci of that folder)";
    return;
  }
  std::filesystem::create_directories(AgentDir());
  // The port is not fixed here; callers learn it from the issuer in the ready file.
  std::vector<std::string> args{node, oauthDir_ + "/server.mjs", "--port", "0"};
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"--ready", dir_.Path() + "/ready"},
           {"--log", dir_.Path() + "/requests.log"},
           {"--client-id", clientId_},
           {"--client-secret", ClientSecret()},
           {"--access-ttl", std::to_string(options.accessTokenSeconds)},
           {"--device-slow-downs", std::to_string(options.deviceSlowDowns)},
           {"--device-ttl", std::to_string(options.deviceCodeSeconds)},
       }) {
    args.push_back(name);
    args.push_back(value);
  }
  // With 0 the option is left out altogether rather than passed as a zero.
  if (options.deviceIntervalSeconds > 0) {
    args.push_back("--device-interval");
    args.push_back(std::to_string(options.deviceIntervalSeconds));
  }
  if (https_) {
    auto& certificates = test_support::SharedCertificates();
    for (const std::string& arg : {std::string("--https"), std::string("--cert"),
                                   certificates.CertificateFile(test_support::ServerCertificate::kGood),
                                   std::string("--key"), certificates.KeyFile(test_support::ServerCertificate::kGood)})
      args.push_back(arg);
  }
  pid_ = Spawn(args, Environment({}), dir_.Path() + "/server.out");
  if (pid_ <= 0) {
    failure_ = "cannot start node";
    return;
  }
  // On a timeout the server may still be running. Its pid is kept, so the destructor stops it
  // although the fixture counts as failed.
  if (!WaitForReady(20000))
    failure_ = "the authorization server did not come up: " + ReadFileBytes(dir_.Path() + "/server.out");
}

OAuthProvider::~OAuthProvider() {
  // Needed for a server that never started or was already reaped: with -1 the kill below would be
  // aimed at process 1.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // Gives the server five seconds to end after SIGTERM; Finish then kills what is left of the
  // group.
  Finish(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  pid_ = -1;
}

bool OAuthProvider::Started(std::string* why) const {
  if (why) *why = failure_;
  return failure_.empty();
}

bool OAuthProvider::WaitForReady(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Notices a server that exits early instead of waiting out the time. The call reaps it, so its
    // pid may be reused by the system and must be forgotten, or the destructor could signal a
    // stranger.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::string ready = ReadFileBytes(dir_.Path() + "/ready");
    // The closing newline marks the file as completely written. A read that catches it half
    // written finds no newline and tries again 20 ms later; the newline is not part of the issuer.
    if (!ready.empty() && ready.back() == '\n') {
      issuer_ = ready.substr(0, ready.size() - 1);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string OAuthProvider::CaFile() const { return https_ ? test_support::SharedCertificates().CaFile() : ""; }

std::string OAuthProvider::BrowserPath() const { return oauthDir_ + "/bin"; }

std::string OAuthProvider::DeviceLoginPath() const { return oauthDir_ + "/bin/device-login"; }

DovecotOAuth OAuthProvider::ForDovecot() const {
  std::string scheme = https_ ? "https://" : "http://";
  // A server that did not come up has no issuer; its tests fail on Started(), not here.
  if (issuer_.size() < scheme.size()) return {"", CaFile()};
  // The credentials go between scheme and host, so the scheme is cut off the issuer and put back
  // in front. The size check above matters because substr throws when its start lies past the end.
  return {scheme + "dovecot:dovecot-secret@" + issuer_.substr(scheme.size()) + "/token/introspection", CaFile()};
}

std::map<std::string, std::string> OAuthProvider::BrowserEnvironment(const std::string& agentMode) const {
  const char* path = std::getenv("PATH");
  // Holds only the changes; Environment() merges them into the test's own variables.
  std::map<std::string, std::string> environment{
      {"PATH", BrowserPath() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
      {"TINDRELL_AGENT_MODE", agentMode},
      {"TINDRELL_AGENT_USER", User()},
      {"TINDRELL_AGENT_PASSWORD", Password()},
      {"TINDRELL_AGENT_DIR", AgentDir()}};
  if (https_) environment["SSL_CERT_FILE"] = CaFile();
  return environment;
}

std::string OAuthProvider::EnterUserCode(const std::string& verificationUri, const std::string& userCode) {
  std::string output = dir_.Path() + "/device-login-" + std::to_string(++runs_) + ".out";
  pid_t pid = Spawn({DeviceLoginPath(), verificationUri, userCode}, Environment(BrowserEnvironment()), output);
  // The exit result is not used: the caller judges the run by the text it printed, which is
  // returned without its trailing newlines.
  if (pid > 0) Finish(pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  std::string said = ReadFileBytes(output);
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

std::string OAuthProvider::RequestLog() const { return ReadFileBytes(dir_.Path() + "/requests.log"); }

std::string OAuthProvider::RunClient(const std::map<std::string, std::string>& environment, const std::string& command,
                                     const std::string& clientId, const std::string& argument, std::string* why) {
  std::map<std::string, std::string> all = environment;
  // Set after the copy, so the fixture's folder wins over one the caller passed.
  all["TINDRELL_AGENT_DIR"] = AgentDir();
  if (https_) all["SSL_CERT_FILE"] = CaFile();
  // Any id other than the plain client's is taken as the confidential one, which has to send its
  // secret.
  if (clientId != clientId_) all["CLIENT_SECRET"] = ClientSecret();
  std::string output = dir_.Path() + "/client-" + std::to_string(++runs_) + ".out";
  pid_t pid =
      Spawn({FindNode(), oauthDir_ + "/client.mjs", command, issuer_, clientId, argument}, Environment(all), output);
  bool ok = pid > 0 && Finish(pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  std::string text = ReadFileBytes(output);
  // Written only on failure. Callers start with an empty string and can take a non-empty one as
  // the sign that the run failed.
  if (!ok) *why = "client.mjs " + command + " failed: " + text;
  return text;
}

OAuthTokens OAuthProvider::Tokens(const std::map<std::string, std::string>& environment, const std::string& command,
                                  const std::string& clientId, const std::string& argument) {
  OAuthTokens tokens;
  std::string why;
  tokens.raw = RunClient(environment, command, clientId, argument, &why);
  // A failed run is not parsed, but raw still holds what it printed. A refusal by the server takes
  // the other way: the client exits with 0 and the error is read from the JSON below.
  if (!why.empty()) {
    tokens.error = why;
    return tokens;
  }
  tokens.accessToken = JsonValue(tokens.raw, "access_token");
  tokens.refreshToken = JsonValue(tokens.raw, "refresh_token");
  tokens.scope = JsonValue(tokens.raw, "scope");
  tokens.error = JsonValue(tokens.raw, "error");
  std::string expires = JsonValue(tokens.raw, "expires_in");
  // stol throws on an empty string, so an answer without a lifetime has to be caught first.
  tokens.expiresIn = expires.empty() ? 0 : std::stol(expires);
  return tokens;
}

OAuthTokens OAuthProvider::Grant(const std::string& scope, const OAuthGrantOptions& options) {
  std::map<std::string, std::string> environment{
      {"TINDRELL_AGENT_MODE", options.agentMode},
      {"TINDRELL_AGENT_DELAY", std::to_string(options.agentDelaySeconds)},
      {"TINDRELL_AGENT_PASSWORD", options.password.empty() ? Password() : options.password},
      {"TINDRELL_AGENT_USER", User()},
      {"REDIRECT_HOST", options.redirectHost}};
  return Tokens(environment, "grant", options.confidential ? SecretClientId() : clientId_, scope);
}

OAuthTokens OAuthProvider::DeviceGrant(const std::string& scope) { return Tokens({}, "device", clientId_, scope); }

OAuthTokens OAuthProvider::Refresh(const std::string& refreshToken, bool confidential) {
  // Choosing the id is enough to switch clients, as RunClient adds the secret by comparing ids.
  return Tokens({}, "refresh", confidential ? SecretClientId() : clientId_, refreshToken);
}

bool OAuthProvider::Revoke(const std::string& token) {
  std::string why;
  // The reason is dropped: output without a status member gives "", which is not 200, so such a
  // run reports false.
  return JsonValue(RunClient({}, "revoke", clientId_, token, &why), "status") == "200";
}
