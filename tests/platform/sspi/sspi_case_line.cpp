// The runner's argument and result line: plain C++, so that it compiles for both builds.
#include "sspi_case_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "../case_fields.h"

namespace {

// Carries an SSPI case and its outcome between two processes as lines of named fields.
// CaseArgument writes the case that ParseCaseArgument reads in the runner, and ResultLine writes
// the outcome that ParseResultLine reads back. The two halves of a pair share their keys only as
// string literals, so a key has to change in both at once. Statuses travel as hex and flags as 0
// or 1, while joining, splitting and escaping are left to JoinFields and SplitFields.
const char kResultTag[] = "sspi-case";

// The mask matters where long has 64 bits: a negative status sign-extended to 0xFFFFFFFF80090318
// still prints as 0x80090318.
std::string Status(unsigned long value) {
  char hex[16];
  snprintf(hex, sizeof hex, "0x%08lX", value & 0xFFFFFFFFul);
  return hex;
}

// A status read back as the 32-bit signed value it is on both systems.
long SignedStatus(const ParsedFields& fields, const char* key) {
  // Narrowing to 32 bits brings the sign back: 0x80090318 becomes -2146893032, not 2148074264, and
  // so compares equal to the status constant.
  return (long)(int32_t)(uint32_t)FieldNumber(fields, key);
}

}  // namespace

std::string CaseArgument(const SspiCaseRun& run) {
  const SspiClientOptions& o = run.options;
  // The credentials pointer gets no field, since an address means nothing in another process.
  return JoinFields({{"name", run.name},
                     {"port", std::to_string(run.port)},
                     {"serverName", o.serverName},
                     {"manual", std::to_string(o.manualValidation)},
                     {"withoutTargetName", std::to_string(o.withoutTargetName)},
                     {"chunk", std::to_string(o.chunk)},
                     {"readToEnd", std::to_string(o.readToEnd)},
                     {"again", std::to_string(o.again)},
                     {"send", o.send},
                     {"sendAfter", o.sendAfter}});
}

bool ParseCaseArgument(const std::string& argument, SspiCaseRun& run) {
  ParsedFields fields = SplitFields(argument);
  run.name = FieldText(fields, "name");
  run.port = (int)FieldNumber(fields, "port");
  run.options.serverName = FieldText(fields, "serverName");
  run.options.manualValidation = FieldNumber(fields, "manual") != 0;
  run.options.withoutTargetName = FieldNumber(fields, "withoutTargetName") != 0;
  run.options.chunk = (int)FieldNumber(fields, "chunk");
  run.options.readToEnd = FieldNumber(fields, "readToEnd") != 0;
  run.options.again = FieldNumber(fields, "again") != 0;
  run.options.send = FieldText(fields, "send");
  run.options.sendAfter = FieldText(fields, "sendAfter");
  // Only the name and port decide the answer. By now run has been overwritten, so its contents
  // mean nothing after false.
  return !run.name.empty() && run.port > 0;
}

std::string ResultLine(const std::string& name, const SspiClientResult& r) {
  // The tag has to stay the first key, because ParseResultLine knows a result by the line's
  // beginning.
  return JoinFields({{kResultTag, name},
                     {"handshake", Status((unsigned long)r.handshake)},
                     {"lastRecord", Status((unsigned long)r.lastRecord)},
                     {"policyError", Status(r.policyError)},
                     {"timeValidity", std::to_string(r.timeValidity)},
                     {"transportFailed", std::to_string(r.transportFailed)},
                     {"peerClosed", std::to_string(r.peerClosed)},
                     {"contextExpired", std::to_string(r.contextExpired)},
                     {"closeNotifySent", std::to_string(r.closeNotifySent)},
                     {"incompleteHandshake", std::to_string(r.incompleteHandshake)},
                     {"incompleteRecords", std::to_string(r.incompleteRecords)},
                     {"extraAfterHandshake", std::to_string(r.extraAfterHandshake)},
                     {"extraRecords", std::to_string(r.extraRecords)},
                     {"renegotiations", std::to_string(r.renegotiations)},
                     {"text", r.text},
                     {"againHandshake", Status((unsigned long)r.againHandshake)},
                     {"againText", r.againText},
                     {"protocol", r.protocol},
                     {"suite", r.suite},
                     {"fingerprint", r.fingerprint}});
}

bool ParseResultLine(const std::string& line, std::string& name, SspiClientResult& r) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. On
  // false, name and r are untouched.
  if (line.rfind(std::string(kResultTag) + "=", 0) != 0) return false;
  ParsedFields fields = SplitFields(line);
  name = FieldText(fields, kResultTag);
  r.handshake = SignedStatus(fields, "handshake");
  r.lastRecord = SignedStatus(fields, "lastRecord");
  // Unlike the statuses around it, policyError is unsigned in the result and must not be
  // sign-extended.
  r.policyError = FieldNumber(fields, "policyError");
  // Can be -1, written with its minus sign, so it is parsed as a signed decimal and not through
  // FieldNumber.
  r.timeValidity = (int)strtol(FieldText(fields, "timeValidity").c_str(), nullptr, 10);
  r.transportFailed = FieldNumber(fields, "transportFailed") != 0;
  r.peerClosed = FieldNumber(fields, "peerClosed") != 0;
  r.contextExpired = FieldNumber(fields, "contextExpired") != 0;
  r.closeNotifySent = FieldNumber(fields, "closeNotifySent") != 0;
  r.incompleteHandshake = (int)FieldNumber(fields, "incompleteHandshake");
  r.incompleteRecords = (int)FieldNumber(fields, "incompleteRecords");
  r.extraAfterHandshake = (int)FieldNumber(fields, "extraAfterHandshake");
  r.extraRecords = (int)FieldNumber(fields, "extraRecords");
  r.renegotiations = (int)FieldNumber(fields, "renegotiations");
  r.text = FieldText(fields, "text");
  r.againHandshake = SignedStatus(fields, "againHandshake");
  r.againText = FieldText(fields, "againText");
  r.protocol = FieldText(fields, "protocol");
  r.suite = FieldText(fields, "suite");
  r.fingerprint = FieldText(fields, "fingerprint");
  return true;
}
