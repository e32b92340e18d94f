// The check's TLS: the channel's start, its read events, and the server certificate's verdict with
// trust on first use (a pinned certificate is accepted; another one is asked about or refused).
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/imap_dialogue.h"
#include "check/pop3_dialogue.h"
#include "check/server_lookup.h"
#include "config/activity_log.h"
#include "config/settings.h"
#include "report/reports.h"
#include "report/security_errors.h"

enum Trust { TrustRefused, TrustGiven, TrustCheckOver };

// One read's text, as the plain receive buffer takes it.
#define CHANNEL_TEXT_CAPACITY 4096

void FailSecurely(Session* s, LONG code) {
  char text[512];
  FormatSecurityError(code, text, sizeof text);
  FailSession(s, text);
}

void StartSecureSession(Session* s) {
  // The certificate names the host as the network knows it; an address in brackets is checked without them.
  char host[256];
  ServerHostName(s, host, sizeof host);
  switch (ChannelStart(s, host)) {
    case CHANNEL_SECURITY_ERROR: FailSecurely(s, s->Channel.LastStatus); break;
    case CHANNEL_NETWORK_ERROR: FailCheck(s, "Not all data sent!"); break;
    default: break;
  }
}

// Asks whether to trust the certificate from now on; the box runs a nested loop, in which the
// check may end (its deadline) or a newer one begin.
static enum Trust AskTrust(Session* s, LONG verdict, const char* fingerprint) {
  AccountSettings& a = AccountOf(s);
  char text[1024];
  char caption[128];
  int serial = s->Serial;
  snprintf(text, sizeof text, "%s%s\n\nServer: %s\nSHA-256: %s\n\nTrust this certificate for this server from now on?",
           a.CertificatePin[0] ? "The server's certificate has changed.\n" : "", SecurityErrorText(verdict),
           a.POPAddress, fingerprint);
  FormatBoxCaption(s, caption, sizeof caption);
  char asked[sizeof a.POPAddress];
  snprintf(asked, sizeof asked, "%s", a.POPAddress);
  // The deadline waits while the user reads and decides: the check goes on from the answer.
  if (s->DeadlineTimer) KillTimer(App.MainWindow, s->DeadlineTimer);
  App.ModalBusy = 1;
  s->JudgingCertificate = 1;
  int answer = MessageBoxA(NULL, text, caption, MB_YESNO | MB_ICONWARNING);
  s->JudgingCertificate = 0;
  App.ModalBusy = 0;
  // A yes is the user's word on this server's certificate, also when a newer check took over meanwhile.
  if (answer == IDYES && strcmp(a.POPAddress, asked) == 0) {
    snprintf(a.CertificatePin, sizeof a.CertificatePin, "%s", fingerprint);
    WriteAccountText(s->Account, "CertificatePin", a.CertificatePin);
  }
  if (!SessionStillOpen(s, serial)) return TrustCheckOver;
  if (s->DeadlineTimer) SetTimer(App.MainWindow, s->DeadlineTimer, static_cast<UINT>(App.CheckDeadlineMs), NULL);
  return answer == IDYES ? TrustGiven : TrustRefused;
}

static enum Trust JudgeCertificate(Session* s, LONG verdict, const char* fingerprint) {
  if (verdict == 0) return TrustGiven;
  // A signature or key too weak to rely on proves nothing, whoever vouches for it: no pin and no question.
  if (verdict == TRUST_E_CERT_SIGNATURE) return TrustRefused;
  if (fingerprint[0] != '\0' && strcmp(AccountOf(s).CertificatePin, fingerprint) == 0) {
    SessionLog(s, "Certificate trusted by its pin\n");
    return TrustGiven;
  }
  // A question only where someone can answer it: Error Messages on, or a check the user started. Never a
  // silent yes. A No is the check's error, which shows a box of its own only with Error Messages on.
  if (!(App.settings.ErrorMessages || s->ByUser) || App.ModalBusy) return TrustRefused;
  return AskTrust(s, verdict, fingerprint);
}

static void Deliver(Session* s, enum ChannelEvent event, char* text, int length);

static void OnEstablished(Session* s) {
  char fingerprint[65];
  LONG verdict = ChannelCheckCertificate(s, s->Channel.ServerName, fingerprint);
  enum Trust trust = JudgeCertificate(s, verdict, fingerprint);
  if (trust == TrustCheckOver) return;
  if (trust == TrustRefused) {
    FailSecurely(s, verdict);
    return;
  }
  if (AccountOf(s).Security == SECURITY_STARTTLS) {
    if (SessionIsImap(s)) ImapAfterStartTls(s);
    else ContinueAfterStartTls(s);
  }
  char text[CHANNEL_TEXT_CAPACITY];
  int length = 0;
  int serial = s->Serial;
  // Apart from the call: the count must be read after it fills it in.
  enum ChannelEvent event = ChannelTakeText(s, text, sizeof text, &length);
  Deliver(s, event, text, length);
  // What came while the question was open was not received then: it is now.
  if (verdict != 0 && SessionStillOpen(s, serial)) OnSecureRead(s);
}

// One read's worth of text; text kept back by the channel follows as reads of its own, in order.
static void Deliver(Session* s, enum ChannelEvent event, char* text, int length) {
  int serial = s->Serial;
  switch (event) {
    case CHANNEL_NETWORK_ERROR: {
      int error = WSAGetLastError();
      SessionLog(s, "recv error\n");
      if (error == WSAEWOULDBLOCK) {
        SessionLog(s, "recv WSAEWOULDBLOCK\n");
        return;
      }
      WSASetLastError(error);
      FailCheck(s, "recv error");
      return;
    }
    case CHANNEL_SECURITY_ERROR: FailSecurely(s, s->Channel.LastStatus); return;
    case CHANNEL_ESTABLISHED: OnEstablished(s); return;
    case CHANNEL_WAITING: return;
    case CHANNEL_TEXT:
      LogReceived(s, text, length);
      SessionReceived(s, text, length);
      // A full read may have left text behind in the channel.
      if (length == CHANNEL_TEXT_CAPACITY - 1 && SessionStillOpen(s, serial) && s->Channel.Ready) {
        event = ChannelTakeText(s, text, CHANNEL_TEXT_CAPACITY, &length);  // apart: it sets the length
        Deliver(s, event, text, length);
      }
      return;
    case CHANNEL_CLOSED:
      LogReceived(s, text, length);
      SessionReceived(s, text, length);
      // The server has ended the session, whether or not its TCP close follows: as that close does.
      if (SessionStillOpen(s, serial)) OnFDClose(s, 0);
      return;
  }
}

void OnSecureRead(Session* s) {
  // Nothing is received while the user decides about the certificate; it is read once they have.
  if (s->JudgingCertificate) return;
  char text[CHANNEL_TEXT_CAPACITY];
  int length = 0;
  enum ChannelEvent event = ChannelRead(s, text, sizeof text, &length);
  Deliver(s, event, text, length);
}
