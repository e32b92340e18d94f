// The SSPI contract table (sspi_contract_cases.h) against Schannel under Wine: the same cases and
// expectations as in process, the client built for Windows, every case in one run of the runner
// (a Wine start costs about a second), each against its own scripted server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "platform/sspi/sspi_case_line.h"
#include "platform/sspi/sspi_contract_cases.h"
#include "support/case_name.h"
#include "support/wine.h"

extern WinePrefix* ThePrefix;

namespace {

const char kRunner[] = TINDRELL_WINDOWS_BUILD_DIR "/sspi_runner.exe";

struct TableRun {
  std::map<std::string, std::unique_ptr<test_support::TlsServer>> servers;
  std::map<std::string, SspiClientResult> results;
  std::map<std::string, std::string> lines;  // each case's result line, as the runner printed it
  CommandResult runner;
};

class SspiContractUnderWine : public ::testing::TestWithParam<ContractCase> {
 protected:
  static void SetUpTestSuite() {
    table = std::make_unique<TableRun>();
    if (!std::filesystem::exists(kRunner)) return;
    // The test CA in the prefix's Root store for the run: Wine's own trust does not know it.
    std::vector<std::string> args{kRunner, "--trust", WindowsPath(ContractCertificates().CaFile())};
    for (const ContractCase& c : ContractCases()) {
      test_support::TlsServerScript script;
      SspiCaseRun run;
      ArrangeCase(c, script, run.options);
      auto server = std::make_unique<test_support::TlsServer>(script);
      run.name = c.name;
      run.port = server->Port();
      table->servers[c.name] = std::move(server);
      args.push_back(CaseArgument(run));
    }
    table->runner = ThePrefix->Run(args, 60000);
    std::istringstream lines(table->runner.output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string name;
      SspiClientResult result;
      if (ParseResultLine(line, name, result)) table->results[name] = result, table->lines[name] = line;
    }
  }
  static void TearDownTestSuite() { table.reset(); }

  static std::unique_ptr<TableRun> table;
};

std::unique_ptr<TableRun> SspiContractUnderWine::table;

TEST_P(SspiContractUnderWine, Holds) {
  ASSERT_TRUE(std::filesystem::exists(kRunner)) << kRunner << " is missing: bash tools/build-windows.sh build";
  auto found = table->results.find(GetParam().name);
  ASSERT_NE(found, table->results.end()) << "exit " << table->runner.status << ":\n" << table->runner.output;
  SCOPED_TRACE(table->lines[GetParam().name]);
  GetParam().expect(found->second, *table->servers[GetParam().name], kWineGaps);
}

INSTANTIATE_TEST_SUITE_P(Cases, SspiContractUnderWine, ::testing::ValuesIn(ContractCases()),
                         test_support::CaseName());

}  // namespace
