// The secure channel: handshake, records and the certificate check on the session socket, through
// SSPI with manual validation (the certificate is judged here, so that trust can be asked for).
#include "check/secure_channel.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/server_lookup.h"
#include "config/activity_log.h"
#include "report/security_errors.h"

// Drives a TLS client over the session socket by way of SSPI, with all state in App.Channel.
// ChannelStart gets credentials and sends the first token; ChannelRead then gathers bytes in
// Incoming and gives them to the handshake until Ready is set, and to decryption afterwards.
// KeepUnread keeps the bytes of a following record for the next call. The package does not judge
// the certificate, so CHANNEL_ESTABLISHED says nothing about who the server is;
// ChannelCheckCertificate answers that. ChannelClose must run while the socket is still open if
// the close notify is to go out.
static const ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                              ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                              ISC_REQ_MANUAL_CRED_VALIDATION;

static const DWORD kProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
// Manual validation leaves the certificate to ChannelCheckCertificate; the second flag keeps
// Schannel from picking a client certificate by itself.
static const DWORD kCredentialFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;

// The name the handshake announces (SNI): none for an address, whatever the package would make of it.
static SEC_CHAR* TargetName(SecureChannel& c) { return c.NameIsAddress ? NULL : c.ServerName; }

static enum ChannelEvent SecurityFailed(Session* s, SECURITY_STATUS status) {
  s->Channel.LastStatus = status;
  return CHANNEL_SECURITY_ERROR;
}

// One send, as every command: a part sent is a failure.
static int SendWhole(Session* s, const char* bytes, int length) {
  return send(s->Socket, bytes, length, 0) == length;
}

static int SendToken(Session* s, SecBuffer* token) {
  int sent = token->cbBuffer == 0 || SendWhole(s, (const char*)token->pvBuffer, (int)token->cbBuffer);
  if (token->pvBuffer != NULL) FreeContextBuffer(token->pvBuffer);
  return sent;
}

// The bytes after the text kept back: those the package has yet to take.
static char* Records(SecureChannel& c) { return c.Incoming + c.TextLength; }
static int RecordsLength(const SecureChannel& c) { return c.IncomingLength - c.TextLength; }

// What the package did not take goes back to the front of the records.
static void KeepUnread(SecureChannel& c, const SecBuffer* extra) {
  if (extra == NULL || extra->cbBuffer == 0 || (int)extra->cbBuffer > RecordsLength(c)) {
    c.IncomingLength = c.TextLength;
    return;
  }
  memmove(Records(c), c.Incoming + c.IncomingLength - extra->cbBuffer, extra->cbBuffer);
  c.IncomingLength = c.TextLength + (int)extra->cbBuffer;
}

// Text kept back from an earlier read, as much as fits.
static int TakeKeptText(SecureChannel& c, char* text, int room) {
  int take = c.TextLength < room ? c.TextLength : room;
  memcpy(text, c.Incoming, (size_t)take);
  memmove(c.Incoming, c.Incoming + take, (size_t)(c.IncomingLength - take));
  c.TextLength -= take;
  c.IncomingLength -= take;
  return take;
}

// One handshake call with what has come in; its answer goes out at once.
static SECURITY_STATUS Negotiate(Session* s, int* sendFailed) {
  SecureChannel& c = s->Channel;
  SecBuffer in[2] = {{(ULONG)RecordsLength(c), SECBUFFER_TOKEN, Records(c)}, {0, SECBUFFER_EMPTY, NULL}};
  SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, NULL}};
  SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
  ULONG attributes = 0;
  SECURITY_STATUS status = InitializeSecurityContextA(&c.Credentials, &c.Context, TargetName(c), kRequest, 0, 0,
                                                      &inDesc, 0, &c.Context, &outDesc, &attributes, NULL);
  *sendFailed = 0;
  if (status == SEC_E_INCOMPLETE_MESSAGE) return status;
  if (!SendToken(s, &out[0])) *sendFailed = 1;
  KeepUnread(c, in[1].BufferType == SECBUFFER_EXTRA ? &in[1] : NULL);
  return status;
}

static void LogAgreement(Session* s) {
  SecPkgContext_ConnectionInfo connection;
  SecPkgContext_CipherInfo cipher;
  char suite[SZ_ALG_MAX_SIZE];
  const char* protocol = "TLS";
  memset(&connection, 0, sizeof connection);
  memset(&cipher, 0, sizeof cipher);
  QueryContextAttributesA(&s->Channel.Context, SECPKG_ATTR_CONNECTION_INFO, &connection);
  QueryContextAttributesA(&s->Channel.Context, SECPKG_ATTR_CIPHER_INFO, &cipher);
  if (connection.dwProtocol == SP_PROT_TLS1_3_CLIENT) protocol = "TLSv1.3";
  if (connection.dwProtocol == SP_PROT_TLS1_2_CLIENT) protocol = "TLSv1.2";
  int i = 0;
  // Suite names are ASCII.
  for (; i < SZ_ALG_MAX_SIZE - 1 && cipher.szCipherSuite[i] != 0; i++) suite[i] = (char)cipher.szCipherSuite[i];
  suite[i] = '\0';
  SessionLog(s, "TLS: %s %s\n", protocol, suite);
}

static enum ChannelEvent ContinueHandshake(Session* s) {
  SecureChannel& c = s->Channel;
  while (RecordsLength(c) > 0) {
    int sendFailed;
    SECURITY_STATUS status = Negotiate(s, &sendFailed);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return CHANNEL_WAITING;
    if (sendFailed) return CHANNEL_NETWORK_ERROR;
    if (status == SEC_E_OK) {
      status = QueryContextAttributesA(&c.Context, SECPKG_ATTR_STREAM_SIZES, &c.Sizes);
      if (status != SEC_E_OK) return SecurityFailed(s, status);
      c.Ready = 1;
      LogAgreement(s);
      return CHANNEL_ESTABLISHED;
    }
    if (status != SEC_I_CONTINUE_NEEDED) return SecurityFailed(s, status);
  }
  return CHANNEL_WAITING;
}

// Tries the records in order and returns with the first whose handle allows nothing below TLS 1.2.
// On success the caller owns the handle; on failure none is left open, and the status is that of
// the last record tried.
SECURITY_STATUS ChannelAcquireCredentials(const CredentialRecord* records, int count, CredHandle* credentials) {
  SECURITY_STATUS status = SEC_E_ALGORITHM_MISMATCH;
  for (int i = 0; i < count; i++) {
    status = AcquireCredentialsHandleA(NULL, (LPSTR)UNISP_NAME_A, SECPKG_CRED_OUTBOUND, NULL, records[i].Data, NULL,
                                       NULL, credentials, NULL);
    if (status != SEC_E_OK) {
      LogPrintf("%s refused: 0x%08X\n", records[i].Name, (unsigned)status);
      continue;
    }
    // A package may take a record and not honour its limits: Wine 8 takes SCH_CREDENTIALS and
    // ignores its TLS_PARAMETERS. The protocol bits rise with the version.
    SecPkgCred_SupportedProtocols supported;
    memset(&supported, 0, sizeof supported);
    // The mask is all bits below TLS 1.2 (0x800 - 1 = 0x7FF). TLS 1.2 with 1.3, 0x2800, gives 0
    // and passes; TLS 1.1 with 1.2, 0xA00, leaves 0x200 and is turned down, as is a failed or
    // empty answer.
    if (QueryCredentialsAttributesA(credentials, SECPKG_ATTR_SUPPORTED_PROTOCOLS, &supported) == SEC_E_OK &&
        supported.grbitProtocol != 0 && (supported.grbitProtocol & (SP_PROT_TLS1_2_CLIENT - 1)) == 0) {
      return SEC_E_OK;
    }
    LogPrintf("%s would allow protocols 0x%08X\n", records[i].Name, (unsigned)supported.grbitProtocol);
    FreeCredentialsHandle(credentials);
    // The acquire itself returned SEC_E_OK, which must not reach the caller with a handle that has
    // just been freed.
    status = SEC_E_ALGORITHM_MISMATCH;
  }
  return status;
}

enum ChannelEvent ChannelStart(Session* s, const char* serverName) {
  SecureChannel& c = s->Channel;
  ChannelClose(s);
  memset(&c, 0, sizeof c);
  snprintf(c.ServerName, sizeof c.ServerName, "%s", serverName);
  c.NameIsAddress = IsNumericAddress(c.ServerName);
  // TLS 1.3 needs the newer record; a system without it gets the older one, which stops at TLS 1.2
  // on Windows.
  TLS_PARAMETERS parameters;
  memset(&parameters, 0, sizeof parameters);
  parameters.grbitDisabledProtocols = ~(DWORD)kProtocols;
  SCH_CREDENTIALS newer;
  memset(&newer, 0, sizeof newer);
  newer.dwVersion = SCH_CREDENTIALS_VERSION;
  newer.dwFlags = kCredentialFlags;
  newer.cTlsParameters = 1;
  newer.pTlsParameters = &parameters;
  SCHANNEL_CRED older;
  memset(&older, 0, sizeof older);
  older.dwVersion = SCHANNEL_CRED_VERSION;
  older.grbitEnabledProtocols = kProtocols;
  older.dwFlags = kCredentialFlags;
  const CredentialRecord records[2] = {{"SCH_CREDENTIALS", &newer}, {"SCHANNEL_CRED", &older}};
  SECURITY_STATUS status = ChannelAcquireCredentials(records, 2, &c.Credentials);
  if (status != SEC_E_OK) return SecurityFailed(s, status);
  c.Open = 1;

  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, NULL}};
  SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
  ULONG attributes = 0;
  status = InitializeSecurityContextA(&c.Credentials, NULL, TargetName(c), kRequest, 0, 0, NULL, 0, &c.Context,
                                      &outDesc, &attributes, NULL);
  if (status != SEC_I_CONTINUE_NEEDED) return SecurityFailed(s, status);
  c.HaveContext = 1;
  return SendToken(s, &out[0]) ? CHANNEL_WAITING : CHANNEL_NETWORK_ERROR;
}

enum ChannelEvent ChannelTakeText(Session* s, char* text, int capacity, int* length) {
  SecureChannel& c = s->Channel;
  int closed = 0;
  *length = TakeKeptText(c, text, capacity - 1);
  // Records are decrypted only while the text has room, so none is kept back while they are.
  while (RecordsLength(c) > 0 && *length < capacity - 1 && !closed) {
    SecBuffer buffers[4] = {{(ULONG)RecordsLength(c), SECBUFFER_DATA, Records(c)},
                            {0, SECBUFFER_EMPTY, NULL},
                            {0, SECBUFFER_EMPTY, NULL},
                            {0, SECBUFFER_EMPTY, NULL}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = DecryptMessage(&c.Context, &desc, 0, NULL);
    if (status == SEC_E_INCOMPLETE_MESSAGE) break;
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
      return SecurityFailed(s, status);
    }
    const SecBuffer* extra = NULL;
    const char* rest = NULL;
    int restLength = 0;
    for (int i = 0; i < 4; i++) {
      if (buffers[i].BufferType == SECBUFFER_EXTRA) extra = &buffers[i];
      if (buffers[i].BufferType != SECBUFFER_DATA) continue;
      // What does not fit waits for the next call, as the rest of a long plain read waits in the socket.
      int take = (int)buffers[i].cbBuffer;
      if (take > capacity - 1 - *length) take = capacity - 1 - *length;
      memcpy(text + *length, buffers[i].pvBuffer, (size_t)take);
      *length += take;
      rest = (const char*)buffers[i].pvBuffer + take;
      restLength = (int)buffers[i].cbBuffer - take;
    }
    // The record's own bytes lie before its extra: the text kept back goes to the front first.
    if (restLength > 0) memmove(c.Incoming, rest, (size_t)restLength);
    c.TextLength = restLength;
    KeepUnread(c, extra);
    closed = status == SEC_I_CONTEXT_EXPIRED;
    if (status == SEC_I_RENEGOTIATE) {
      // A message of the handshake after it ended (TLS 1.3 tickets, key updates): the package takes it back.
      int sendFailed;
      status = Negotiate(s, &sendFailed);
      if (sendFailed) return CHANNEL_NETWORK_ERROR;
      if (status != SEC_E_OK) return SecurityFailed(s, status);
    }
  }
  text[*length] = '\0';
  if (closed) return CHANNEL_CLOSED;
  return *length > 0 ? CHANNEL_TEXT : CHANNEL_WAITING;
}

enum ChannelEvent ChannelRead(Session* s, char* text, int capacity, int* length) {
  SecureChannel& c = s->Channel;
  *length = 0;
  text[0] = '\0';
  int received = recv(s->Socket, c.Incoming + c.IncomingLength, CHANNEL_BUFFER_SIZE - c.IncomingLength, 0);
  if (received == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? CHANNEL_WAITING : CHANNEL_NETWORK_ERROR;
  c.IncomingLength += received;
  enum ChannelEvent event = c.Ready ? ChannelTakeText(s, text, capacity, length) : ContinueHandshake(s);
  // Whole records are used up first; still full, it holds none: no peer may send a record that long.
  if (event == CHANNEL_WAITING && c.IncomingLength == CHANNEL_BUFFER_SIZE) {
    return SecurityFailed(s, SEC_E_ILLEGAL_MESSAGE);
  }
  return event;
}

int ChannelSend(Session* s, const char* text, int length) {
  SecureChannel& c = s->Channel;
  static char message[CHANNEL_BUFFER_SIZE];
  int sent = 0;
  if (!c.Ready) return SOCKET_ERROR;
  while (sent < length) {
    int chunk = length - sent;
    if (chunk > (int)c.Sizes.cbMaximumMessage) chunk = (int)c.Sizes.cbMaximumMessage;
    memcpy(message + c.Sizes.cbHeader, text + sent, (size_t)chunk);
    SecBuffer buffers[4] = {{c.Sizes.cbHeader, SECBUFFER_STREAM_HEADER, message},
                            {(ULONG)chunk, SECBUFFER_DATA, message + c.Sizes.cbHeader},
                            {c.Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, message + c.Sizes.cbHeader + chunk},
                            {0, SECBUFFER_EMPTY, NULL}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = EncryptMessage(&c.Context, 0, &desc, 0);
    if (status != SEC_E_OK) {
      c.LastStatus = status;
      return SOCKET_ERROR;
    }
    if (!SendWhole(s, message, (int)(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer))) {
      return SOCKET_ERROR;
    }
    sent += chunk;
  }
  return sent;
}

LONG ChannelCheckCertificate(Session* s, const char* serverName, char* fingerprint) {
  PCCERT_CONTEXT certificate = NULL;
  fingerprint[0] = '\0';
  SECURITY_STATUS status = QueryContextAttributesA(&s->Channel.Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
  if (status != SEC_E_OK) return status;

  BYTE hash[32];
  DWORD hashSize = sizeof hash;
  if (CryptHashCertificate2(L"SHA256", 0, NULL, certificate->pbCertEncoded, certificate->cbCertEncoded, hash,
                            &hashSize)) {
    for (DWORD i = 0; i < hashSize; i++) snprintf(fingerprint + 2 * i, 3, "%02X", hash[i]);
  }

  LPSTR usage[1] = {(LPSTR)szOID_PKIX_KP_SERVER_AUTH};
  CERT_CHAIN_PARA chainPara;
  memset(&chainPara, 0, sizeof chainPara);
  chainPara.cbSize = sizeof chainPara;
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
  // SHA-2 signatures and keys of 2048 bits (RSA) or 256 (ECDSA) at least, else the chain is weak.
  CERT_STRONG_SIGN_PARA strong;
  memset(&strong, 0, sizeof strong);
  strong.cbSize = sizeof strong;
  strong.dwInfoChoice = CERT_STRONG_SIGN_OID_INFO_CHOICE;
  strong.pszOID = (LPSTR)szOID_CERT_STRONG_SIGN_OS_1;
  chainPara.pStrongSignPara = &strong;
  PCCERT_CHAIN_CONTEXT chain = NULL;
  if (!CertGetCertificateChain(NULL, certificate, NULL, certificate->hCertStore, &chainPara, 0, NULL, &chain)) {
    CertFreeCertificateContext(certificate);
    return CERT_E_CHAINING;
  }

  // Host names are ASCII (international names travel in their ASCII form).
  WCHAR wideName[256];
  int i = 0;
  for (; i < 255 && serverName[i] != '\0'; i++) wideName[i] = (WCHAR)(unsigned char)serverName[i];
  wideName[i] = 0;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl;
  memset(&ssl, 0, sizeof ssl);
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = wideName;
  CERT_CHAIN_POLICY_PARA policy;
  memset(&policy, 0, sizeof policy);
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS verdict;
  memset(&verdict, 0, sizeof verdict);
  verdict.cbSize = sizeof verdict;
  LONG error = CERT_E_CHAINING;
  if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict)) error = (LONG)verdict.dwError;
  // Wine's SSL policy passes a chain that ends short of any root, as from an issuer nobody knows.
  if (error == 0 && (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN)) error = CERT_E_CHAINING;
  // A weak chain is refused whatever the policy makes of it.
  if (chain->TrustStatus.dwErrorStatus & CERT_TRUST_HAS_WEAK_SIGNATURE) error = TRUST_E_CERT_SIGNATURE;
  // The system has one code for both ends of the validity; the user is told which.
  if (error == CERT_E_EXPIRED && CertVerifyTimeValidity(NULL, certificate->pCertInfo) < 0) error = CERT_NOT_YET_VALID;
  CertFreeCertificateChain(chain);
  CertFreeCertificateContext(certificate);
  return error;
}

void ChannelClose(Session* s) {
  SecureChannel& c = s->Channel;
  if (!c.Open) return;
  if (c.Ready && s->Socket != INVALID_SOCKET) {
    DWORD shutdown = SCHANNEL_SHUTDOWN;
    SecBuffer control[1] = {{sizeof shutdown, SECBUFFER_TOKEN, &shutdown}};
    SecBufferDesc controlDesc = {SECBUFFER_VERSION, 1, control};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, NULL}};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    if (ApplyControlToken(&c.Context, &controlDesc) == SEC_E_OK &&
        InitializeSecurityContextA(&c.Credentials, &c.Context, TargetName(c), kRequest, 0, 0, NULL, 0, &c.Context,
                                   &outDesc, &attributes, NULL) >= 0) {
      SendToken(s, &out[0]);  // a server that has gone already does not need it
    }
  }
  if (c.HaveContext) DeleteSecurityContext(&c.Context);
  FreeCredentialsHandle(&c.Credentials);
  c.Open = 0;
  c.Ready = 0;
  c.HaveContext = 0;
  c.IncomingLength = 0;
  c.TextLength = 0;
}
