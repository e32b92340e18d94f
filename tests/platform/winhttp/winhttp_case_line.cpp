// The runner's argument and result line: plain C++, so that it compiles for both builds.
#include "winhttp_case_line.h"

#include "../case_fields.h"

namespace {

// Carries a WinHTTP call and its outcome as text, one line of named fields for each, and reads
// them back. Each writer has a parser that looks the fields up by the same names, so a field added
// or renamed must change in both. The tag below is shared by the result writer and its parser.
const char kResultTag[] = "winhttp-case";

}  // namespace

std::string CallArgument(const std::string& name, const WinHttpCall& call) {
  return JoinFields({{"name", name},
                     {"host", call.host},
                     {"port", std::to_string(call.port)},
                     {"secure", std::to_string(call.secure)},
                     {"verb", call.verb},
                     {"path", call.path},
                     {"headers", call.headers},
                     {"body", call.body},
                     {"connectTimeout", std::to_string(call.connectTimeout)},
                     {"receiveTimeout", std::to_string(call.receiveTimeout)},
                     {"chunk", std::to_string(call.chunk)}});
}

// Fills name and call before it judges them, so on false they hold whatever was read and must not
// be used.
bool ParseCallArgument(const std::string& argument, std::string& name, WinHttpCall& call) {
  ParsedFields fields = SplitFields(argument);
  name = FieldText(fields, "name");
  call.host = FieldText(fields, "host");
  call.port = (int)FieldNumber(fields, "port");
  call.secure = FieldNumber(fields, "secure") != 0;
  call.verb = FieldText(fields, "verb");
  call.path = FieldText(fields, "path");
  call.headers = FieldText(fields, "headers");
  call.body = FieldText(fields, "body");
  call.connectTimeout = (int)FieldNumber(fields, "connectTimeout");
  call.receiveTimeout = (int)FieldNumber(fields, "receiveTimeout");
  call.chunk = (int)FieldNumber(fields, "chunk");
  // Only the name and the host are required; a port or timeout is not checked here.
  return !name.empty() && !call.host.empty();
}

std::string CallResultLine(const std::string& name, const WinHttpCallResult& r) {
  // The tag is itself the first field's name, with the case name as its value: a case Get starts
  // the line with winhttp-case=Get.
  return JoinFields({{kResultTag, name},
                     {"error", std::to_string(r.error)},
                     {"failed", r.failed},
                     {"status", std::to_string(r.status)},
                     {"body", r.body}});
}

bool ParseCallResultLine(const std::string& line, std::string& name, WinHttpCallResult& r) {
  // rfind from position 0 matches only at the very start, so other output is refused with name and
  // r untouched.
  if (line.rfind(std::string(kResultTag) + "=", 0) != 0) return false;
  ParsedFields fields = SplitFields(line);
  name = FieldText(fields, kResultTag);
  r.error = FieldNumber(fields, "error");
  r.failed = FieldText(fields, "failed");
  r.status = FieldNumber(fields, "status");
  r.body = FieldText(fields, "body");
  return true;
}
