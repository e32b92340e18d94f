// The check's TLS: the channel's start, its read events, and the server certificate's verdict with
// trust on first use (a pinned certificate is accepted; another one is asked about or refused).
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/pop3_dialogue.h"
#include "config/activity_log.h"
#include "config/settings.h"
#include "report/security_errors.h"

enum Trust { TrustRefused, TrustGiven, TrustCheckOver };

static void FailSecurely(LONG code) {
  EndSession();
  ReportSecurityError(code);
}

void StartSecureSession() {
  switch (ChannelStart(App.settings.POPAddress)) {
    case CHANNEL_SECURITY_ERROR: FailSecurely(App.Channel.LastStatus); break;
    case CHANNEL_NETWORK_ERROR: FailCheck("Not all data sent!"); break;
    default: break;
  }
}

// Asks whether to trust the certificate from now on; the box runs a nested loop, in which the
// check may end (its deadline) or a newer one begin.
static enum Trust AskTrust(LONG verdict, const char* fingerprint) {
  char text[1024];
  int serial = App.CheckSerial;
  snprintf(text, sizeof text, "%s%s\n\nServer: %s\nSHA-256: %s\n\nTrust this certificate for this server from now on?",
           App.settings.CertificatePin[0] ? "The server's certificate has changed.\n" : "", SecurityErrorText(verdict),
           App.settings.POPAddress, fingerprint);
  App.ModalBusy = 1;
  App.JudgingCertificate = 1;
  int answer = MessageBoxA(NULL, text, "Tindrell", MB_YESNO | MB_ICONWARNING);
  App.JudgingCertificate = 0;
  App.ModalBusy = 0;
  if (App.CheckSerial != serial || App.SessionSocket == INVALID_SOCKET) return TrustCheckOver;
  if (answer != IDYES) return TrustRefused;
  snprintf(App.settings.CertificatePin, sizeof App.settings.CertificatePin, "%s", fingerprint);
  WriteText("CertificatePin", App.settings.CertificatePin);
  return TrustGiven;
}

static enum Trust JudgeCertificate(LONG verdict, const char* fingerprint) {
  if (verdict == 0) return TrustGiven;
  if (fingerprint[0] != '\0' && strcmp(App.settings.CertificatePin, fingerprint) == 0) {
    LogPrintf("Certificate trusted by its pin\n");
    return TrustGiven;
  }
  // A question only where someone can answer it: Error Messages on, or a check the user started. Never a
  // silent yes. A No is the check's error, which shows a box of its own only with Error Messages on.
  if (!(App.settings.ErrorMessages || App.CheckByUser) || App.ModalBusy) return TrustRefused;
  return AskTrust(verdict, fingerprint);
}

static void Deliver(enum ChannelEvent event, const char* text, int length);

static void OnEstablished() {
  char fingerprint[65];
  LONG verdict = ChannelCheckCertificate(App.settings.POPAddress, fingerprint);
  enum Trust trust = JudgeCertificate(verdict, fingerprint);
  if (trust == TrustCheckOver) return;
  if (trust == TrustRefused) {
    FailSecurely(verdict);
    return;
  }
  if (App.settings.Security == SECURITY_STARTTLS) ContinueAfterStartTls();
  char text[4096];
  int length = 0;
  int serial = App.CheckSerial;
  // Apart from the call: the count must be read after it fills it in.
  enum ChannelEvent event = ChannelTakeText(text, sizeof text, &length);
  Deliver(event, text, length);
  // What came while the question was open was not received then: it is now.
  if (verdict != 0 && App.CheckSerial == serial && App.SessionSocket != INVALID_SOCKET) OnSecureRead(App.SessionSocket);
}

static void Deliver(enum ChannelEvent event, const char* text, int length) {
  switch (event) {
    case CHANNEL_NETWORK_ERROR: {
      int error = WSAGetLastError();
      LogPrintf("recv error\n");
      if (error == WSAEWOULDBLOCK) {
        LogPrintf("recv WSAEWOULDBLOCK\n");
        return;
      }
      WSASetLastError(error);
      FailCheck("recv error");
      return;
    }
    case CHANNEL_SECURITY_ERROR: FailSecurely(App.Channel.LastStatus); return;
    case CHANNEL_ESTABLISHED: OnEstablished(); return;
    case CHANNEL_WAITING: return;
    case CHANNEL_TEXT:
    case CHANNEL_CLOSED:  // the server's close follows as FD_CLOSE
      LogPrintf("recv: %s", text);
      OnReceived(text, length);
      return;
  }
}

void OnSecureRead(SOCKET socket) {
  // Nothing is received while the user decides about the certificate; it is read once they have.
  if (App.JudgingCertificate) return;
  char text[4096];
  int length = 0;
  enum ChannelEvent event = ChannelRead(socket, text, sizeof text, &length);
  Deliver(event, text, length);
}
