// The runner's argument and result line: plain C++, so that it compiles for both builds.
#include "sspi_case_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace {

const char kResultTag[] = "sspi-case";

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Escape(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c > ' ' && c < 0x7F && c != '%' && c != ';' && c != '=' && c != '"') {
      out += (char)c;
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += (char)strtoul(value.substr(i + 1, 2).c_str(), nullptr, 16);
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string Join(const Fields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) out += (out.empty() ? "" : ";") + key + "=" + Escape(value);
  return out;
}

std::map<std::string, std::string> Split(const std::string& text) {
  std::map<std::string, std::string> fields;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(';', from);
    if (to == std::string::npos) to = text.size();
    std::string field = text.substr(from, to - from);
    size_t equals = field.find('=');
    if (equals != std::string::npos) fields[field.substr(0, equals)] = Unescape(field.substr(equals + 1));
    from = to + 1;
  }
  return fields;
}

std::string Status(unsigned long value) {
  char hex[16];
  snprintf(hex, sizeof hex, "0x%08lX", value & 0xFFFFFFFFul);
  return hex;
}

unsigned long Number(const std::map<std::string, std::string>& fields, const char* key) {
  auto found = fields.find(key);
  return found == fields.end() ? 0 : strtoul(found->second.c_str(), nullptr, 0);
}

// A status read back as the 32-bit signed value it is on both systems.
long SignedStatus(const std::map<std::string, std::string>& fields, const char* key) {
  return (long)(int32_t)(uint32_t)Number(fields, key);
}

std::string Text(const std::map<std::string, std::string>& fields, const char* key) {
  auto found = fields.find(key);
  return found == fields.end() ? "" : found->second;
}

}  // namespace

std::string CaseArgument(const SspiCaseRun& run) {
  const SspiClientOptions& o = run.options;
  return Join({{"name", run.name},
               {"port", std::to_string(run.port)},
               {"serverName", o.serverName},
               {"manual", std::to_string(o.manualValidation)},
               {"withoutTargetName", std::to_string(o.withoutTargetName)},
               {"chunk", std::to_string(o.chunk)},
               {"readToEnd", std::to_string(o.readToEnd)},
               {"send", o.send},
               {"sendAfter", o.sendAfter}});
}

bool ParseCaseArgument(const std::string& argument, SspiCaseRun& run) {
  std::map<std::string, std::string> fields = Split(argument);
  run.name = Text(fields, "name");
  run.port = (int)Number(fields, "port");
  run.options.serverName = Text(fields, "serverName");
  run.options.manualValidation = Number(fields, "manual") != 0;
  run.options.withoutTargetName = Number(fields, "withoutTargetName") != 0;
  run.options.chunk = (int)Number(fields, "chunk");
  run.options.readToEnd = Number(fields, "readToEnd") != 0;
  run.options.send = Text(fields, "send");
  run.options.sendAfter = Text(fields, "sendAfter");
  return !run.name.empty() && run.port > 0;
}

std::string ResultLine(const std::string& name, const SspiClientResult& r) {
  return Join({{kResultTag, name},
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
               {"protocol", r.protocol},
               {"suite", r.suite},
               {"fingerprint", r.fingerprint}});
}

bool ParseResultLine(const std::string& line, std::string& name, SspiClientResult& r) {
  if (line.rfind(std::string(kResultTag) + "=", 0) != 0) return false;
  std::map<std::string, std::string> fields = Split(line);
  name = Text(fields, kResultTag);
  r.handshake = SignedStatus(fields, "handshake");
  r.lastRecord = SignedStatus(fields, "lastRecord");
  r.policyError = Number(fields, "policyError");
  r.timeValidity = (int)strtol(Text(fields, "timeValidity").c_str(), nullptr, 10);
  r.transportFailed = Number(fields, "transportFailed") != 0;
  r.peerClosed = Number(fields, "peerClosed") != 0;
  r.contextExpired = Number(fields, "contextExpired") != 0;
  r.closeNotifySent = Number(fields, "closeNotifySent") != 0;
  r.incompleteHandshake = (int)Number(fields, "incompleteHandshake");
  r.incompleteRecords = (int)Number(fields, "incompleteRecords");
  r.extraAfterHandshake = (int)Number(fields, "extraAfterHandshake");
  r.extraRecords = (int)Number(fields, "extraRecords");
  r.renegotiations = (int)Number(fields, "renegotiations");
  r.text = Text(fields, "text");
  r.protocol = Text(fields, "protocol");
  r.suite = Text(fields, "suite");
  r.fingerprint = Text(fields, "fingerprint");
  return true;
}
