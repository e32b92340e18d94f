// The session's secure channel: TLS through the platform's security interface on the session
// socket, driven by its read events so that nothing blocks.
#pragma once
#include "win32.h"

// One TLS record at most, with room for the start of the next.
#define CHANNEL_BUFFER_SIZE 32768

struct SecureChannel {
  int Open;                           // 1 from ChannelStart until ChannelClose
  int Ready;                          // 1 once the handshake is done: text goes through EncryptMessage
  int HaveContext;                    // 1 once the first handshake call made Context
  char ServerName[256];               // the name the certificate must carry
  int NameIsAddress;                  // 1 when ServerName is an address, which is no name to send (RFC 6066)
  CredHandle Credentials;             // valid while Open
  CtxtHandle Context;                 // valid while Open
  SecPkgContext_StreamSizes Sizes;    // record framing, known once Ready
  SECURITY_STATUS LastStatus;         // the code of the last security failure
  // Received and not yet taken: first TextLength bytes of decrypted text that did not fit the last
  // read's buffer, then the bytes the security package has not taken.
  char Incoming[CHANNEL_BUFFER_SIZE];
  int IncomingLength;
  int TextLength;
};

// What one read event on the channel came to.
enum ChannelEvent {
  CHANNEL_WAITING,         // nothing whole yet, or records without text
  CHANNEL_ESTABLISHED,     // the handshake has just ended; check the certificate, then take text
  CHANNEL_TEXT,            // text came
  CHANNEL_CLOSED,          // the server's close notify (text may have come before it)
  CHANNEL_SECURITY_ERROR,  // the channel's LastStatus holds the code
  CHANNEL_NETWORK_ERROR    // a receive or send failed; WSAGetLastError() holds the code
};

// A credential record for the security package (authentication data), named for the log.
struct CredentialRecord {
  const char* Name;
  void* Data;
};
// Credentials from the first record the package takes and holds to TLS 1.2 at least; the log says
// why each record before it was passed over.
SECURITY_STATUS ChannelAcquireCredentials(const CredentialRecord* records, int count, CredHandle* credentials);
struct Session;
// Starts the handshake on the session's socket for serverName (sends the first flight).
enum ChannelEvent ChannelStart(Session* s, const char* serverName);
// Handler of a read event while the channel is open: receives, then either goes on with the
// handshake or decrypts whole records into text (at most capacity - 1 bytes, terminated). Text
// past that is kept for the next call; a read that would block is no event.
enum ChannelEvent ChannelRead(Session* s, char* text, int capacity, int* length);
// Takes what has already come in (after CHANNEL_ESTABLISHED, or text kept back) without receiving.
enum ChannelEvent ChannelTakeText(Session* s, char* text, int capacity, int* length);
// Sends text as TLS records on the session's socket; the count sent, or SOCKET_ERROR.
int ChannelSend(Session* s, const char* text, int length);
// The server certificate's check by the system's trust and serverName: 0 or a CERT_E_ / TRUST_E_
// code; fingerprint gets the SHA-256 hash in hexadecimal (65 bytes).
LONG ChannelCheckCertificate(Session* s, const char* serverName, char* fingerprint);
// Sends the close notify when the channel stands and the socket is open, and frees everything.
void ChannelClose(Session* s);
