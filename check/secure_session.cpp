// The check's TLS: the channel's start, its read events, and the server certificate's verdict with
// trust on first use (a pinned certificate is accepted; another one is asked about or refused).
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/pop3_dialogue.h"
#include "check/server_lookup.h"
#include "config/activity_log.h"
#include "config/settings.h"
#include "report/security_errors.h"

enum Trust { TrustRefused, TrustGiven, TrustCheckOver };

// One read's text, as the plain receive buffer takes it.
#define CHANNEL_TEXT_CAPACITY 4096

static void FailSecurely(LONG code) {
  EndSession();
  ReportSecurityError(code);
}

void StartSecureSession() {
  // The certificate names the host as the network knows it; an address in brackets is checked without them.
  char host[256];
  ServerHostName(host, sizeof host);
  switch (ChannelStart(host)) {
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
  // A signature or key too weak to rely on proves nothing, whoever vouches for it: no pin and no question.
  if (verdict == TRUST_E_CERT_SIGNATURE) return TrustRefused;
  if (fingerprint[0] != '\0' && strcmp(App.settings.CertificatePin, fingerprint) == 0) {
    LogPrintf("Certificate trusted by its pin\n");
    return TrustGiven;
  }
  // A question only where someone can answer it: Error Messages on, or a check the user started. Never a
  // silent yes. A No is the check's error, which shows a box of its own only with Error Messages on.
  if (!(App.settings.ErrorMessages || App.CheckByUser) || App.ModalBusy) return TrustRefused;
  return AskTrust(verdict, fingerprint);
}

static void Deliver(enum ChannelEvent event, char* text, int length);

static void OnEstablished() {
  char fingerprint[65];
  LONG verdict = ChannelCheckCertificate(App.Channel.ServerName, fingerprint);
  enum Trust trust = JudgeCertificate(verdict, fingerprint);
  if (trust == TrustCheckOver) return;
  if (trust == TrustRefused) {
    FailSecurely(verdict);
    return;
  }
  if (App.settings.Security == SECURITY_STARTTLS) ContinueAfterStartTls();
  char text[CHANNEL_TEXT_CAPACITY];
  int length = 0;
  int serial = App.CheckSerial;
  // Apart from the call: the count must be read after it fills it in.
  enum ChannelEvent event = ChannelTakeText(text, sizeof text, &length);
  Deliver(event, text, length);
  // What came while the question was open was not received then: it is now.
  if (verdict != 0 && App.CheckSerial == serial && App.SessionSocket != INVALID_SOCKET) OnSecureRead(App.SessionSocket);
}

// One read's worth of text; text kept back by the channel follows as reads of its own, in order.
static void Deliver(enum ChannelEvent event, char* text, int length) {
  int serial = App.CheckSerial;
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
      LogPrintf("recv: %s", text);
      OnReceived(text, length);
      // A full read may have left text behind in the channel.
      if (length == CHANNEL_TEXT_CAPACITY - 1 && App.CheckSerial == serial && App.Channel.Ready) {
        event = ChannelTakeText(text, CHANNEL_TEXT_CAPACITY, &length);  // apart: it sets the length
        Deliver(event, text, length);
      }
      return;
    case CHANNEL_CLOSED:
      LogPrintf("recv: %s", text);
      OnReceived(text, length);
      // The server has ended the session, whether or not its TCP close follows: as that close does.
      if (App.CheckSerial == serial && App.SessionSocket != INVALID_SOCKET) OnFDClose(0);
      return;
  }
}

void OnSecureRead(SOCKET socket) {
  // Nothing is received while the user decides about the certificate; it is read once they have.
  if (App.JudgingCertificate) return;
  char text[CHANNEL_TEXT_CAPACITY];
  int length = 0;
  enum ChannelEvent event = ChannelRead(socket, text, sizeof text, &length);
  Deliver(event, text, length);
}
