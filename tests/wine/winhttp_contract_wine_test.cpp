// The WinHTTP contract table (winhttp_contract_cases.h) against Wine's WinHTTP, and the CNG known
// answers against its CNG: the same cases and expectations as in process, every call in one run of
// the Windows runner, each against its own server, the test CA in the prefix's Root store.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "platform/case_fields.h"
#include "platform/cng_cases.h"
#include "platform/winhttp/winhttp_case_line.h"
#include "platform/winhttp/winhttp_contract_cases.h"
#include "support/case_name.h"
#include "support/wine.h"
#include "win32.h"

extern WinePrefix* ThePrefix;

namespace {

const char kRunner[] = TINDRELL_WINDOWS_BUILD_DIR "/winhttp_runner.exe";

struct RunnerRun {
  std::map<std::string, std::unique_ptr<CasePeer>> peers;
  std::map<std::string, WinHttpCallResult> results;
  std::map<std::string, ParsedFields> cng;  // "digest:<name>", "open:<name>", "random"
  CommandResult runner;
};

std::unique_ptr<RunnerRun> run;

// A case Wine would wait on without end (the runner is not given it).
bool WaitedOn(const WinHttpCase& c) {
  return kWineWinHttpGaps.receiveTimeoutIgnored && c.error == ERROR_WINHTTP_TIMEOUT;
}

// Starts every case's peer and runs the runner once, the first time a test asks.
RunnerRun& RunnerOutput() {
  if (run) return *run;
  run = std::make_unique<RunnerRun>();
  if (!std::filesystem::exists(kRunner)) return *run;
  std::vector<std::string> args{kRunner, "--trust", WindowsPath(WinHttpCertificates().CaFile())};
  for (const WinHttpCase& c : WinHttpCases()) {
    auto peer = std::make_unique<CasePeer>(c);
    if (!WaitedOn(c)) args.push_back(CallArgument(c.name, peer->Call()));
    run->peers[c.name] = std::move(peer);
  }
  run->runner = ThePrefix->Run(args, 60000);
  std::istringstream lines(run->runner.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name;
    WinHttpCallResult result;
    if (ParseCallResultLine(line, name, result)) {
      run->results[name] = result;
      continue;
    }
    ParsedFields fields = SplitFields(line);
    if (fields.count("cng-digest")) run->cng["digest:" + fields["cng-digest"]] = fields;
    if (fields.count("cng-open")) run->cng["open:" + fields["cng-open"]] = fields;
    if (fields.count("cng-random")) run->cng["random"] = fields;
  }
  return *run;
}

// How the runner ended, and the end of what it printed (the bodies make its output long).
std::string Tail(const CommandResult& runner) {
  const size_t kShown = 2000;
  std::string output =
      runner.output.size() > kShown ? runner.output.substr(runner.output.size() - kShown) : runner.output;
  return "exit " + std::to_string(runner.status) + ", output ending:\n" + output;
}

class WinHttpContractUnderWine : public ::testing::TestWithParam<WinHttpCase> {
 protected:
  // The servers stop once their cases are checked; the CNG lines stay for their tests.
  static void TearDownTestSuite() {
    if (run) run->peers.clear();
  }
};

TEST_P(WinHttpContractUnderWine, Holds) {
  ASSERT_TRUE(std::filesystem::exists(kRunner)) << kRunner << " is missing: bash tools/build-windows.sh build";
  RunnerRun& r = RunnerOutput();
  auto found = r.results.find(GetParam().name);
  if (WaitedOn(GetParam())) GTEST_SKIP() << "Wine's WinHTTP waits on a silent server past the receive timeout";
  ASSERT_NE(found, r.results.end()) << Tail(r.runner);
  ExpectCase(GetParam(), found->second, *r.peers[GetParam().name], false, kWineWinHttpGaps);
}

INSTANTIATE_TEST_SUITE_P(Cases, WinHttpContractUnderWine, ::testing::ValuesIn(WinHttpCases()),
                         test_support::CaseName());

class Sha256UnderWine : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256UnderWine, Matches) {
  RunnerRun& r = RunnerOutput();
  ASSERT_TRUE(r.cng.count("digest:" + std::string(GetParam().name))) << Tail(r.runner);
  EXPECT_EQ(FieldText(r.cng["digest:" + std::string(GetParam().name)], "digest"), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sha256UnderWine, ::testing::ValuesIn(DigestCases()), test_support::CaseName());

class AlgorithmRefusedUnderWine : public ::testing::TestWithParam<AlgorithmCase> {};

// Wine answers an unknown name with STATUS_NOT_IMPLEMENTED and leaves the handle as it was: only the
// failure itself is common ground.
TEST_P(AlgorithmRefusedUnderWine, Fails) {
  if (GetParam().subsetOnly) GTEST_SKIP() << "CNG knows this algorithm; only our subset refuses it";
  RunnerRun& r = RunnerOutput();
  std::string key = "open:" + std::string(GetParam().name);
  ASSERT_TRUE(r.cng.count(key)) << Tail(r.runner);
  EXPECT_GE(FieldNumber(r.cng[key], "status"), 0x80000000ul) << FieldText(r.cng[key], "status");
}

INSTANTIATE_TEST_SUITE_P(Cases, AlgorithmRefusedUnderWine, ::testing::ValuesIn(RefusedAlgorithms()),
                         test_support::CaseName());

TEST(CngUnderWine, RandomBytesDifferBetweenCalls) {
  RunnerRun& r = RunnerOutput();
  ASSERT_TRUE(r.cng.count("random")) << Tail(r.runner);
  EXPECT_EQ(FieldNumber(r.cng["random"], "value"), 1u);
}

}  // namespace
