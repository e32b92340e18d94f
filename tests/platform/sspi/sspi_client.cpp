// The client's walk: credentials, the handshake loop with its extra bytes, the manual check, one
// record per DecryptMessage with SEC_I_RENEGOTIATE taken back to the handshake, and the close notify.
#include "sspi_client.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "win32.h"

namespace {

// Takes one TLS connection through SSPI and notes in the result what each stage saw. RunSspiClient
// acquires the credential, then has a Session do the handshake, query the connection, check the
// certificate if asked, exchange records and close, in that order. The incoming buffer ties the
// stages together: ReceiveMore appends to it, while Step and ReadRecords drop what SSPI has used,
// so bytes left over from the handshake become the first records.
const ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                       ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

// Holds references only, so it must not outlive the arguments of RunSspiClient, which also
// releases both handles. It is brace-initialised by position, so a new member before request
// shifts the values there.
struct Session {
  SspiTransport& transport;
  const SspiClientOptions& options;
  SspiClientResult& result;
  CredHandle credential;
  CtxtHandle context;
  std::string incoming;  // received, not yet taken by SSPI
  ULONG request;
  // Limits the sendAfter reply to one, even if later text ends the same way.
  bool sentAfter = false;

  SEC_CHAR* Target() { return options.withoutTargetName ? NULL : (SEC_CHAR*)options.serverName.c_str(); }

  // False means nothing was added to incoming; the two flags tell a failure from a close.
  bool ReceiveMore() {
    char buffer[16384];
    int capacity = options.chunk > 0 ? options.chunk : (int)sizeof buffer;
    int n = transport.Receive(buffer, capacity);
    if (n < 0) result.transportFailed = true;
    if (n == 0) result.peerClosed = true;
    if (n <= 0) return false;
    incoming.append(buffer, (size_t)n);
    return true;
  }

  // ISC_REQ_ALLOCATE_MEMORY makes SSPI allocate the token, so it is freed here whether or not
  // sending worked. An empty token counts as sent, so a step with nothing to say is no transport
  // failure.
  bool SendToken(SecBuffer& token) {
    bool sent = true;
    if (token.cbBuffer > 0 && token.pvBuffer != NULL) sent = transport.Send((const char*)token.pvBuffer, (int)token.cbBuffer);
    if (token.pvBuffer != NULL) FreeContextBuffer(token.pvBuffer);
    return sent;
  }

  // One call with what has come in; what SSPI did not take stays in incoming.
  SECURITY_STATUS Step(CtxtHandle* current) {
    // SSPI reports unused input by turning the second, empty buffer into SECBUFFER_EXTRA.
    SecBuffer in[2] = {{(ULONG)incoming.size(), SECBUFFER_TOKEN, incoming.data()}, {0, SECBUFFER_EMPTY, NULL}};
    SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, NULL}};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    SECURITY_STATUS status =
        InitializeSecurityContextA(&credential, current, Target(), request, 0, 0, current != NULL ? &inDesc : NULL, 0,
                                   &context, &outDesc, &attributes, NULL);
    // Nothing was consumed, so incoming stays whole for a retry with more bytes behind it.
    if (status == SEC_E_INCOMPLETE_MESSAGE) return status;
    if (!SendToken(out[0])) result.transportFailed = true;
    if (current == NULL) return status;
    // The extra count covers the tail of the input: with 500 bytes in and 120 extra, the first 380
    // go. The size check keeps the subtraction from wrapping.
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && in[1].cbBuffer <= incoming.size()) {
      incoming.erase(0, incoming.size() - in[1].cbBuffer);
      if (status == SEC_E_OK) result.extraAfterHandshake++;
    } else if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
      incoming.clear();
    }
    return status;
  }

  // If the transport ends first, the status is still SEC_I_CONTINUE_NEEDED or
  // SEC_E_INCOMPLETE_MESSAGE, which sets a cut-off handshake apart from a refused one.
  SECURITY_STATUS Handshake() {
    SECURITY_STATUS status = Step(NULL);
    while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE) {
      if (status == SEC_E_INCOMPLETE_MESSAGE) result.incompleteHandshake++;
      // Leftover bytes are fed back before reading, as a blocking receive could wait for data
      // already here. An incomplete message must read first, or the same bytes would give the same
      // answer forever.
      if ((incoming.empty() || status == SEC_E_INCOMPLETE_MESSAGE) && !ReceiveMore()) break;
      status = Step(&context);
    }
    return status;
  }

  void Describe() {
    SecPkgContext_ConnectionInfo connection;
    if (QueryContextAttributesA(&context, SECPKG_ATTR_CONNECTION_INFO, &connection) == SEC_E_OK) {
      result.protocol = connection.dwProtocol == SP_PROT_TLS1_3_CLIENT   ? "TLSv1.3"
                        : connection.dwProtocol == SP_PROT_TLS1_2_CLIENT ? "TLSv1.2"
                                                                         : "other";
    }
    SecPkgContext_CipherInfo cipher;
    if (QueryContextAttributesA(&context, SECPKG_ATTR_CIPHER_INFO, &cipher) == SEC_E_OK) {
      // The bound covers a name that fills the array without a terminator.
      for (int i = 0; i < SZ_ALG_MAX_SIZE && cipher.szCipherSuite[i] != 0; i++) {
        result.suite += (char)cipher.szCipherSuite[i];
      }
    }
  }

  // A nonzero policyError makes RunSspiClient skip sending, reading and closing, so this has to
  // run before any line goes out.
  void CheckCertificate() {
    PCCERT_CONTEXT certificate = NULL;
    if (QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK) {
      result.policyError = (unsigned long)SEC_E_NO_CREDENTIALS;
      return;
    }
    BYTE hash[32];
    DWORD hashSize = sizeof hash;
    // A failed hash leaves the fingerprint empty and does not stop the check.
    if (CryptHashCertificate2(L"SHA256", 0, NULL, certificate->pbCertEncoded, certificate->cbCertEncoded, hash,
                            &hashSize)) {
      for (DWORD i = 0; i < hashSize; i++) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", hash[i]);
        result.fingerprint += hex;
      }
    }
    LPSTR usage[1] = {(LPSTR)szOID_PKIX_KP_SERVER_AUTH};
    CERT_CHAIN_PARA chainPara;
    memset(&chainPara, 0, sizeof chainPara);
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    // Has the chain held to the strong-signature policy; the weak-signature test further down
    // rests on it.
    CERT_STRONG_SIGN_PARA strong;
    memset(&strong, 0, sizeof strong);
    strong.cbSize = sizeof strong;
    strong.dwInfoChoice = CERT_STRONG_SIGN_OID_INFO_CHOICE;
    strong.pszOID = (LPSTR)szOID_CERT_STRONG_SIGN_OS_1;
    chainPara.pStrongSignPara = &strong;
    // Taken before the chain is built, so it is known even when that fails. NULL means the current
    // time.
    result.timeValidity = (int)CertVerifyTimeValidity(NULL, certificate->pCertInfo);
    PCCERT_CHAIN_CONTEXT chain = NULL;
    // The certificate's own store supplies the intermediates the server sent. Success means only
    // that a chain was built; its faults are in TrustStatus.
    if (!CertGetCertificateChain(NULL, certificate, NULL, certificate->hCertStore, &chainPara, 0, NULL, &chain)) {
      result.policyError = (unsigned long)CERT_E_CHAINING;
      CertFreeCertificateContext(certificate);
      return;
    }
    // Widens byte by byte, which suits ASCII names and addresses. The vector must live until the
    // policy call, which reads it through extra.
    std::vector<WCHAR> wideName(options.serverName.begin(), options.serverName.end());
    wideName.push_back(0);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra;
    memset(&extra, 0, sizeof extra);
    extra.cbSize = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    extra.pwszServerName = wideName.data();
    CERT_CHAIN_POLICY_PARA policy = {sizeof policy, 0, &extra};
    CERT_CHAIN_POLICY_STATUS status;
    memset(&status, 0, sizeof status);
    status.cbSize = sizeof status;
    // A true return says the check was carried out, not that it passed; the verdict is in dwError.
    if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
      result.policyError = status.dwError;
    }
    // As the program: Wine's SSL policy passes a chain that ends short of any root, and a weak one is
    // refused whatever the policy says of it.
    if (result.policyError == 0 && (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN)) {
      result.policyError = (unsigned long)(DWORD)CERT_E_CHAINING;
    }
    // Replaces an earlier error too, whereas the partial-chain test only fills in where the policy
    // found none.
    if (chain->TrustStatus.dwErrorStatus & CERT_TRUST_HAS_WEAK_SIGNATURE) {
      result.policyError = (unsigned long)(DWORD)TRUST_E_CERT_SIGNATURE;
    }
    CertFreeCertificateChain(chain);
    CertFreeCertificateContext(certificate);
  }

  bool SendLine(const std::string& line) {
    SecPkgContext_StreamSizes sizes;
    if (QueryContextAttributesA(&context, SECPKG_ATTR_STREAM_SIZES, &sizes) != SEC_E_OK) return false;
    // One contiguous block, because EncryptMessage works in place and the transport gets a single
    // send. The line is not split, so it has to fit one record.
    std::vector<char> message(sizes.cbHeader + line.size() + sizes.cbTrailer);
    memcpy(message.data() + sizes.cbHeader, line.data(), line.size());
    SecBuffer buffers[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, message.data()},
                            {(ULONG)line.size(), SECBUFFER_DATA, message.data() + sizes.cbHeader},
                            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, message.data() + sizes.cbHeader + line.size()},
                            {0, SECBUFFER_EMPTY, NULL}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    if (EncryptMessage(&context, 0, &desc, 0) != SEC_E_OK) return false;
    // The trailer may come back shorter than reserved, so the length is summed from the buffers:
    // with a header of 13, 6 bytes of data and a trailer cut from 40 to 16, 35 bytes go out, not
    // 59.
    return transport.Send(message.data(), (int)(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer));
  }

  void ReadRecords() {
    // Puts all records in one buffer. From then on, an empty or incomplete buffer means the end,
    // as nothing more can come.
    if (options.readToEnd) {
      while (ReceiveMore()) {
      }
    }
    for (;;) {
      if (incoming.empty() && (options.readToEnd || !ReceiveMore())) return;
      // DecryptMessage decrypts in place and relabels these four, so the results are looked up by
      // type, not by position.
      SecBuffer buffers[4] = {{(ULONG)incoming.size(), SECBUFFER_DATA, incoming.data()},
                              {0, SECBUFFER_EMPTY, NULL},
                              {0, SECBUFFER_EMPTY, NULL},
                              {0, SECBUFFER_EMPTY, NULL}};
      SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
      SECURITY_STATUS status = DecryptMessage(&context, &desc, 0, NULL);
      result.lastRecord = status;
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        result.incompleteRecords++;
        if (options.readToEnd || !ReceiveMore()) return;
        continue;
      }
      if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) return;
      // A copy, because the extra buffer points into incoming, which is replaced below.
      std::string extra;
      for (int i = 0; i < 4; i++) {
        if (buffers[i].BufferType == SECBUFFER_DATA) result.text.append((char*)buffers[i].pvBuffer, buffers[i].cbBuffer);
        if (buffers[i].BufferType == SECBUFFER_EXTRA) extra.assign((char*)buffers[i].pvBuffer, buffers[i].cbBuffer);
      }
      if (!extra.empty()) result.extraRecords++;
      incoming = extra;
      const std::string& after = options.sendAfter;
      // Compares the end of all text so far, so an ending split over two records still matches
      // once the second is in.
      if (!after.empty() && !sentAfter && result.text.size() >= after.size() &&
          result.text.compare(result.text.size() - after.size(), after.size(), after) == 0) {
        sentAfter = true;
        if (!SendLine(options.send)) result.transportFailed = true;
      }
      // Returns without another receive, so a server that keeps the connection open does not hold
      // the client up.
      if (status == SEC_I_CONTEXT_EXPIRED) {
        result.contextExpired = true;
        return;
      }
      // Post-handshake messages, such as TLS 1.3 tickets, go back through Step. It reads incoming,
      // which therefore had to be set to the extra bytes first, and leaves any records behind the
      // message there for the next round.
      if (status == SEC_I_RENEGOTIATE) {
        result.renegotiations++;
        SECURITY_STATUS again = Step(&context);
        if (again != SEC_E_OK) {
          result.lastRecord = again;
          return;
        }
      }
    }
  }

  // ApplyControlToken only marks the context for shutdown; the InitializeSecurityContextA call
  // after it produces the close notify.
  void Close() {
    DWORD kind = SCHANNEL_SHUTDOWN;
    SecBuffer control[1] = {{sizeof kind, SECBUFFER_TOKEN, &kind}};
    SecBufferDesc controlDesc = {SECBUFFER_VERSION, 1, control};
    if (ApplyControlToken(&context, &controlDesc) != SEC_E_OK) return;
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, NULL}};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    SECURITY_STATUS status = InitializeSecurityContextA(&credential, &context, Target(), request, 0, 0, NULL, 0,
                                                        &context, &outDesc, &attributes, NULL);
    // SendToken is also true for an empty token, which must not count as a close notify sent.
    bool any = out[0].cbBuffer > 0;
    if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && SendToken(out[0]) && any) {
      result.closeNotifySent = true;
    }
  }
};

}  // namespace

SspiClientResult RunSspiClient(SspiTransport& transport, const SspiClientOptions& options) {
  SspiClientResult result;
  SCHANNEL_CRED cred;
  memset(&cred, 0, sizeof cred);
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
  cred.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | (options.manualValidation ? SCH_CRED_MANUAL_CRED_VALIDATION : 0);
  Session session{transport, options, result, {}, {}, "", kRequest};
  if (options.manualValidation) session.request |= ISC_REQ_MANUAL_CRED_VALIDATION;
  // A caller's record replaces the whole of cred, including its protocols and flags.
  void* record = options.credentials != NULL ? options.credentials : &cred;
  result.handshake = AcquireCredentialsHandleA(NULL, (LPSTR)UNISP_NAME_A, SECPKG_CRED_OUTBOUND, NULL, record, NULL,
                                               NULL, &session.credential, NULL);
  if (result.handshake != SEC_E_OK) return result;
  result.handshake = session.Handshake();
  if (result.handshake == SEC_E_OK) {
    session.Describe();
    if (options.manualValidation) session.CheckCertificate();
    // Only CheckCertificate sets policyError, so without manual validation this holds after every
    // completed handshake.
    if (result.policyError == 0) {
      // With sendAfter set, the line is left to ReadRecords.
      if (!options.send.empty() && options.sendAfter.empty() && !session.SendLine(options.send)) {
        result.transportFailed = true;
      }
      session.ReadRecords();
      session.Close();
    }
  }
  // Reached after a failed handshake too; the context goes before the credential it was made with.
  DeleteSecurityContext(&session.context);
  FreeCredentialsHandle(&session.credential);
  return result;
}
