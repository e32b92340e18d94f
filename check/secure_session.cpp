// The check's TLS: the channel's start, its read events, and the server certificate's verdict with
// trust on first use (a pinned certificate is accepted; another one is asked about or refused).
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/pop3_dialogue.h"
#include "config/activity_log.h"
#include "config/settings.h"
#include "report/reports.h"
#include "report/security_errors.h"

enum Trust { TrustRefused, TrustGiven, TrustCheckOver };

void FailSecurely(Session* s, LONG code) {
  char text[512];
  FormatSecurityError(code, text, sizeof text);
  FailSession(s, text);
}

void StartSecureSession(Session* s) {
  switch (ChannelStart(s, AccountOf(s).POPAddress)) {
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
  App.ModalBusy = 1;
  s->JudgingCertificate = 1;
  int answer = MessageBoxA(NULL, text, caption, MB_YESNO | MB_ICONWARNING);
  s->JudgingCertificate = 0;
  App.ModalBusy = 0;
  if (!SessionStillOpen(s, serial)) return TrustCheckOver;
  if (answer != IDYES) return TrustRefused;
  snprintf(a.CertificatePin, sizeof a.CertificatePin, "%s", fingerprint);
  WriteAccountText(s->Account, "CertificatePin", a.CertificatePin);
  return TrustGiven;
}

static enum Trust JudgeCertificate(Session* s, LONG verdict, const char* fingerprint) {
  if (verdict == 0) return TrustGiven;
  if (fingerprint[0] != '\0' && strcmp(AccountOf(s).CertificatePin, fingerprint) == 0) {
    SessionLog(s, "Certificate trusted by its pin\n");
    return TrustGiven;
  }
  // A question only where someone can answer it: Error Messages on, or a check the user started. Never a
  // silent yes. A No is the check's error, which shows a box of its own only with Error Messages on.
  if (!(App.settings.ErrorMessages || s->ByUser) || App.ModalBusy) return TrustRefused;
  return AskTrust(s, verdict, fingerprint);
}

static void Deliver(Session* s, enum ChannelEvent event, const char* text, int length);

static void OnEstablished(Session* s) {
  char fingerprint[65];
  LONG verdict = ChannelCheckCertificate(s, AccountOf(s).POPAddress, fingerprint);
  enum Trust trust = JudgeCertificate(s, verdict, fingerprint);
  if (trust == TrustCheckOver) return;
  if (trust == TrustRefused) {
    FailSecurely(s, verdict);
    return;
  }
  if (AccountOf(s).Security == SECURITY_STARTTLS) ContinueAfterStartTls(s);
  char text[4096];
  int length = 0;
  int serial = s->Serial;
  // Apart from the call: the count must be read after it fills it in.
  enum ChannelEvent event = ChannelTakeText(s, text, sizeof text, &length);
  Deliver(s, event, text, length);
  // What came while the question was open was not received then: it is now.
  if (verdict != 0 && SessionStillOpen(s, serial)) OnSecureRead(s);
}

static void Deliver(Session* s, enum ChannelEvent event, const char* text, int length) {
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
    case CHANNEL_CLOSED:  // the server's close follows as FD_CLOSE
      SessionLog(s, "recv: %s", text);
      OnReceived(s, text, length);
      return;
  }
}

void OnSecureRead(Session* s) {
  // Nothing is received while the user decides about the certificate; it is read once they have.
  if (s->JudgingCertificate) return;
  char text[4096];
  int length = 0;
  enum ChannelEvent event = ChannelRead(s, text, sizeof text, &length);
  Deliver(s, event, text, length);
}
