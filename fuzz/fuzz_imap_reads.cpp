// The IMAP response reader fed any bytes: memory stays within its record, every kept text stays terminated
// within its field, a SEARCH's new numbers stay from NewFrom on (the second byte says from where), highest
// first, and a split anywhere (the first byte says where) gives the same responses as one piece.
#include <cstring>
#include <string>
#include <vector>

#include "check/imap_reader.h"
#include "fuzz_support.h"

namespace {

struct Seen {
  std::string tag, kind, mailbox;
  long long number, searchCount, unseen;
  unsigned capabilities;
  long long uid, searchNew;
  std::string body, newest;
};

bool Terminated(const char* field, size_t capacity) { return memchr(field, '\0', capacity) != nullptr; }

// Every response and what ended the feed.
ImapFeed Read(ImapReader* r, const std::string& bytes, std::vector<Seen>* seen) {
  for (char c : bytes) {
    ImapFeed feed = ImapReadByte(r, c);
    if (feed == IMAP_MORE) continue;
    if (feed != IMAP_RESPONSE) return feed;
    const ImapResponse& p = r->Response;
    FUZZ_CHECK(Terminated(p.Tag, sizeof p.Tag) && Terminated(p.Kind, sizeof p.Kind));
    FUZZ_CHECK(Terminated(p.Mailbox, sizeof p.Mailbox));
    FUZZ_CHECK(p.TextLength >= 0 && p.TextLength <= IMAP_TEXT_LIMIT && p.Text[p.TextLength] == '\0');
    FUZZ_CHECK(p.SearchCount >= 0 && p.Number >= 0);
    FUZZ_CHECK(p.BodyLength >= 0 && p.BodyLength <= IMAP_BODY_LIMIT && p.Body[p.BodyLength] == '\0');
    FUZZ_CHECK(p.SearchNew >= 0 && p.SearchNew <= p.SearchCount && p.NewestCount >= 0 &&
               p.NewestCount <= IMAP_NEWEST_LIMIT && p.NewestCount <= p.SearchNew);
    for (int i = 0; i < p.NewestCount; ++i)
      FUZZ_CHECK(p.Newest[i] >= r->NewFrom && (i == 0 || p.Newest[i] < p.Newest[i - 1]));
    seen->push_back({p.Tag, p.Kind, p.Mailbox, p.Number, p.SearchCount,
                     p.StatusGiven & (1u << IMAP_UNSEEN) ? p.Status[IMAP_UNSEEN] : -1, p.Capabilities, p.Uid,
                     p.SearchNew, std::string(p.Body, static_cast<size_t>(p.BodyLength)),
                     std::string(reinterpret_cast<const char*>(p.Newest), sizeof p.Newest[0] * static_cast<size_t>(p.NewestCount))});
  }
  return IMAP_MORE;
}

bool Same(const std::vector<Seen>& a, const std::vector<Seen>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].tag != b[i].tag || a[i].kind != b[i].kind || a[i].mailbox != b[i].mailbox ||
        a[i].number != b[i].number || a[i].searchCount != b[i].searchCount || a[i].unseen != b[i].unseen ||
        a[i].capabilities != b[i].capabilities || a[i].uid != b[i].uid || a[i].searchNew != b[i].searchNew ||
        a[i].body != b[i].body || a[i].newest != b[i].newest) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  long long newFrom = data[1];

  ImapReader whole;
  ImapReaderReset(&whole);
  whole.NewFrom = newFrom;
  std::vector<Seen> once;
  ImapFeed end = Read(&whole, bytes, &once);

  ImapReader split;
  ImapReaderReset(&split);
  split.NewFrom = newFrom;
  std::vector<Seen> twice;
  ImapFeed feed = Read(&split, bytes.substr(0, cut), &twice);
  if (feed == IMAP_MORE) feed = Read(&split, bytes.substr(cut), &twice);
  FUZZ_CHECK(feed == end);
  FUZZ_CHECK(Same(once, twice));
  // A refusal for size only where a literal's announced size passed the limit.
  if (end == IMAP_TOO_LARGE) FUZZ_CHECK(whole.LiteralSize > IMAP_LITERAL_LIMIT);
  return 0;
}
