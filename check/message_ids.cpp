// The unique-id lists of the accounts' messages, their comparison and their files in the local application data.
#include "check/message_ids.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32.h"

// First line of a list's file, and of a mailbox's UIDs file; a later format changes it.
static const char kFileTag[] = "Tindrell message ids 1";
static const char kUidsTag[] = "Tindrell mailbox uids 1";

bool ValidMessageId(const char* id, size_t length) {
  if (length < 1 || length > MESSAGE_ID_LIMIT) return false;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(id[i]) < 0x21 || static_cast<unsigned char>(id[i]) > 0x7E) return false;
  return true;
}

bool AddMessageId(MessageIds* ids, const char* id, size_t length) {
  if (!ValidMessageId(id, length)) return false;
  if (ids->Length + length + 1 > ids->Capacity) {
    size_t capacity = std::max(ids->Capacity * 2, ids->Length + length + 1 + 4096);
    char* grown = static_cast<char*>(realloc(ids->Text, capacity));
    if (!grown) return false;
    ids->Text = grown;
    ids->Capacity = capacity;
  }
  memcpy(ids->Text + ids->Length, id, length);
  ids->Text[ids->Length + length] = '\n';
  ids->Length += length + 1;
  ids->Count++;
  return true;
}

const char* LastMessageId(const MessageIds* ids, size_t* length) {
  if (ids->Count == 0) return NULL;
  size_t end = ids->Length - 1;
  size_t start = end;
  while (start > 0 && ids->Text[start - 1] != '\n') --start;
  *length = end - start;
  return ids->Text + start;
}

void ClearMessageIds(MessageIds* ids) {
  free(ids->Text);
  memset(ids, 0, sizeof *ids);
}

bool CopyMessageIds(MessageIds* to, const MessageIds* from) {
  ClearMessageIds(to);
  if (from->Length == 0) return true;
  to->Text = static_cast<char*>(malloc(from->Length));
  if (!to->Text) return false;
  memcpy(to->Text, from->Text, from->Length);
  to->Length = to->Capacity = from->Length;
  to->Count = from->Count;
  return true;
}

void MoveMessageIds(MessageIds* to, MessageIds* from) {
  ClearMessageIds(to);
  *to = *from;
  memset(from, 0, sizeof *from);
}

static std::vector<std::string_view> Split(const MessageIds* ids) {
  std::vector<std::string_view> list;
  list.reserve(static_cast<size_t>(ids->Count));
  for (size_t start = 0; start < ids->Length;) {
    size_t end = start;
    while (ids->Text[end] != '\n') ++end;
    list.emplace_back(ids->Text + start, end - start);
    start = end + 1;
  }
  return list;
}

int FindNewMessages(const MessageIds* before, const MessageIds* now, int* numbers, int capacity, int* vanished) {
  std::vector<std::string_view> old = Split(before), current = Split(now);
  std::vector<std::string_view> oldSorted = old, currentSorted = current;
  std::sort(oldSorted.begin(), oldSorted.end());
  std::sort(currentSorted.begin(), currentSorted.end());
  *vanished = 0;
  for (std::string_view id : oldSorted)
    if (!std::binary_search(currentSorted.begin(), currentSorted.end(), id)) ++*vanished;
  int fresh = 0;
  for (size_t i = current.size(); i-- > 0;) {
    if (std::binary_search(oldSorted.begin(), oldSorted.end(), current[i])) continue;
    if (fresh < capacity) numbers[fresh] = static_cast<int>(i) + 1;
    ++fresh;
  }
  return fresh;
}

// The account's file Tindrell\<name>-<n> in the local application data; false when there is no such folder.
static bool StateFilePath(const char* name, int account, char* path, size_t capacity) {
  char folder[MAX_PATH];
  if (!SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT, folder)))
    return false;
  int n = snprintf(path, capacity, "%s%cTindrell", folder, PATH_SEPARATOR_CHAR);
  if (n < 0 || static_cast<size_t>(n) >= capacity) return false;
  CreateDirectoryA(path, NULL);  // there already, mostly
  n = snprintf(path, capacity, "%s%cTindrell%c%s-%d", folder, PATH_SEPARATOR_CHAR, PATH_SEPARATOR_CHAR, name,
               account + 1);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

// The file's lines: tag, identity, "<count> <octets>", then the ids.
static bool ParseIdsFile(const std::string& text, const char* identity, MessageIds* ids) {
  size_t at = 0;
  auto line = [&](std::string_view* out) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    *out = std::string_view(text).substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string_view tag, who, counts, id;
  if (!line(&tag) || tag != kFileTag || !line(&who) || who != identity || !line(&counts)) return false;
  int count = 0;
  long long octets = 0;
  if (sscanf(std::string(counts).c_str(), "%d %lld", &count, &octets) != 2 || count < 0) return false;
  while (line(&id))
    if (!AddMessageId(ids, id.data(), id.size())) return false;
  if (at != text.size() || ids->Count != count) return false;
  ids->Octets = octets;
  ids->Known = 1;
  return true;
}

// The whole file; false when it cannot be read.
static bool ReadStateFile(const char* name, int account, std::string* text) {
  char path[MAX_PATH + 64];
  if (!StateFilePath(name, account, path, sizeof path)) return false;
  int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return false;
  char buffer[8192];
  int n;
  while ((n = _read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(n));
  _close(fd);
  return n == 0;
}

// Writes head then body beside the file and puts it in its place; false when it cannot.
static bool ReplaceStateFile(const char* name, int account, const char* head, size_t headLength, const char* body,
                             size_t bodyLength) {
  char path[MAX_PATH + 64], fresh[MAX_PATH + 72];
  if (!StateFilePath(name, account, path, sizeof path)) return false;
  snprintf(fresh, sizeof fresh, "%s.new", path);
  int fd = _open(fresh, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  bool ok = true;
  for (const auto& [bytes, length] : {std::pair{head, headLength}, std::pair{body, bodyLength}}) {
    for (size_t done = 0; ok && done < length;) {
      int n = _write(fd, bytes + done, static_cast<unsigned int>(length - done));
      ok = n > 0;
      done += ok ? static_cast<size_t>(n) : 0;
    }
  }
  ok = ok && _commit(fd) == 0;
  _close(fd);
  return ok && MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool LoadMessageIds(int account, const char* identity, MessageIds* ids) {
  ClearMessageIds(ids);
  std::string text;
  if (!ReadStateFile("message-ids", account, &text) || !ParseIdsFile(text, identity, ids)) {
    ClearMessageIds(ids);
    return false;
  }
  return true;
}

bool SaveMessageIds(int account, const char* identity, const MessageIds* ids) {
  char head[512];
  int length = snprintf(head, sizeof head, "%s\n%s\n%d %lld\n", kFileTag, identity, ids->Count, ids->Octets);
  return length > 0 && length < static_cast<int>(sizeof head) &&
         ReplaceStateFile("message-ids", account, head, static_cast<size_t>(length), ids->Text, ids->Length);
}

// The file's lines: tag, identity, "<uidvalidity> <uidnext>".
bool LoadMailboxUids(int account, const char* identity, MailboxUids* uids) {
  memset(uids, 0, sizeof *uids);
  std::string text, expected = std::string(kUidsTag) + "\n" + identity + "\n";
  if (!ReadStateFile("mailbox-uids", account, &text) || text.compare(0, expected.size(), expected) != 0) return false;
  long long validity = 0, next = 0;
  char end = 0;
  int n = sscanf(text.c_str() + expected.size(), "%lld %lld%c", &validity, &next, &end);
  if (n != 3 || end != '\n' || validity <= 0 || next <= 0 || text.back() != '\n' ||
      text.find('\n', expected.size()) != text.size() - 1) {
    return false;
  }
  uids->Validity = validity;
  uids->Next = next;
  uids->Known = 1;
  return true;
}

bool SaveMailboxUids(int account, const char* identity, const MailboxUids* uids) {
  char text[700];
  int length = snprintf(text, sizeof text, "%s\n%s\n%lld %lld\n", kUidsTag, identity, uids->Validity, uids->Next);
  return length > 0 && length < static_cast<int>(sizeof text) &&
         ReplaceStateFile("mailbox-uids", account, text, static_cast<size_t>(length), NULL, 0);
}
