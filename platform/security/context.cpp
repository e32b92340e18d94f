// InitializeSecurityContextA, ApplyControlToken, DeleteSecurityContext and FreeContextBuffer: the
// client handshake on memory BIOs, fed whole records only, so that the bytes past the handshake
// stay with the caller (SECBUFFER_EXTRA) and a partial record is asked for (SEC_E_INCOMPLETE_MESSAGE).
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "security/security_buffers.h"
#include "security/security_objects.h"
#include "security/tls_record.h"
#include "security/trust_store.h"

namespace layer {
namespace {

using namespace w32;

bool IsAddressLiteral(const char* name) {
  // Sixteen bytes fit the larger of the two forms, IPv6; the parsed bytes are thrown away, as only
  // the success of the parse counts.
  unsigned char address[16];
  return inet_pton(AF_INET, name, address) == 1 || inet_pton(AF_INET6, name, address) == 1;
}

// Builds a client connection that has sent nothing yet; the caller owns the result and gets
// nullptr on failure. The handshake itself starts in InitializeSecurityContextA.
TlsContext* NewContext(TlsCredential* credential, const char* target, ULONG req) {
  auto* tls = new TlsContext;
  tls->ssl = SSL_new(credential->ctx);
  tls->in = BIO_new(BIO_s_mem());
  tls->out = BIO_new(BIO_s_mem());
  // The BIOs do not belong to the SSL until SSL_set_bio, so this branch frees them itself;
  // BIO_free accepts null.
  if (tls->ssl == nullptr || tls->in == nullptr || tls->out == nullptr) {
    BIO_free(tls->in);
    BIO_free(tls->out);
    delete tls;
    return nullptr;
  }
  BIO_set_mem_eof_return(tls->in, -1);  // an empty input means "wait for more", never end of stream
  SSL_set_bio(tls->ssl, tls->in, tls->out);
  SSL_set_app_data(tls->ssl, tls);
  tls->sessions = credential->sessions;
  if (target != nullptr) tls->target = target;
  tls->trustGeneration = TrustGeneration();
  // The target and trust generation must be set before this call, which passes both on; a null
  // target goes in as the empty text.
  OfferSession(*tls->sessions, tls->ssl, tls->target, tls->trustGeneration);
  tls->manualValidation = credential->manualValidation || (req & ISC_REQ_MANUAL_CRED_VALIDATION) != 0;
  // Only the handshake's own check needs the trust; by hand, the chain calls take it.
  if (!tls->manualValidation) {
    X509_STORE* trust = TrustStore();
    bool trusted = trust != nullptr && SSL_set1_verify_cert_store(tls->ssl, trust) == 1;
    X509_STORE_free(trust);
    if (!trusted) {
      delete tls;  // frees the BIOs with the SSL
      return nullptr;
    }
  }
  if (target != nullptr && *target != '\0') {
    bool literal = IsAddressLiteral(target);
    // Server name indication carries host names only, so an address literal is not sent.
    if (!literal) SSL_set_tlsext_host_name(tls->ssl, target);
    // Sets the name the handshake checks the certificate against; a mismatch comes out of
    // HandshakeFailure as SEC_E_WRONG_PRINCIPAL. In manual mode the name is left to the caller's
    // chain policy call.
    if (!tls->manualValidation) {
      X509_VERIFY_PARAM* param = SSL_get0_param(tls->ssl);
      if (literal) X509_VERIFY_PARAM_set1_ip_asc(param, target);
      else X509_VERIFY_PARAM_set1_host(param, target, 0);
    }
  }
  SSL_set_verify(tls->ssl, tls->manualValidation ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  SSL_set_connect_state(tls->ssl);
  return tls;
}

// Closes the context, drops the session kept for this target and picks the status to return. The
// verify result and the error queue are read first, because ERR_clear_error wipes the reason.
SECURITY_STATUS HandshakeFailure(TlsContext* tls) {
  long verify = SSL_get_verify_result(tls->ssl);
  int reason = ERR_GET_REASON(ERR_peek_last_error());
  ERR_clear_error();
  tls->state = TlsContext::kClosed;
  DropSession(*tls->sessions, tls->target);
  // A rejected certificate also leaves a reason in the queue, but a general one, so the verify
  // result is looked at first to give the precise status.
  if (!tls->manualValidation && verify != X509_V_OK) {
    switch (verify) {
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH: return SEC_E_WRONG_PRINCIPAL;
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID: return SEC_E_CERT_EXPIRED;
      default: return SEC_E_UNTRUSTED_ROOT;
    }
  }
  switch (reason) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_NO_CIPHERS_AVAILABLE: return SEC_E_ALGORITHM_MISMATCH;
    default: return SEC_E_ILLEGAL_MESSAGE;
  }
}

// Takes in whole records until the handshake is done or only part of a record is left.
SECURITY_STATUS Negotiate(TlsContext* tls, PSecBufferDesc input) {
  SecBuffer* token = FindBuffer(input, SECBUFFER_TOKEN);
  uint8_t* data = token != nullptr ? static_cast<uint8_t*>(token->pvBuffer) : nullptr;
  size_t size = token != nullptr && data != nullptr ? token->cbBuffer : 0;
  size_t offset = 0;
  bool fed = false;
  // With no input the loop never runs, and this starting frame supplies the missing count for
  // MarkMissing.
  TlsRecordFrame frame{TlsRecordFrame::kIncomplete, 0, kTlsRecordHeaderBytes, 0};
  // Stopping once the state is kOpen keeps later records out of the BIO. For example, with 300
  // bytes holding records of 100 and 150 and the start of a third, offset ends at 250 and 50 bytes
  // go back as extra; if the first record finished the handshake, 200 would.
  while (tls->state == TlsContext::kHandshake && offset < size) {
    frame = ReadTlsRecordFrame(data + offset, size - offset);
    if (frame.kind == TlsRecordFrame::kMalformed) {
      tls->state = TlsContext::kClosed;
      DropSession(*tls->sessions, tls->target);
      return SEC_E_ILLEGAL_MESSAGE;
    }
    if (frame.kind == TlsRecordFrame::kIncomplete) break;
    BIO_write(tls->in, data + offset, static_cast<int>(frame.length));
    offset += frame.length;
    fed = true;
    // SSL_get_error also consults the thread's error queue, so an old entry could make a plain
    // wait for input look like a failure.
    ERR_clear_error();
    int result = SSL_do_handshake(tls->ssl);
    if (result == 1) tls->state = TlsContext::kOpen;
    else if (SSL_get_error(tls->ssl, result) != SSL_ERROR_WANT_READ) return HandshakeFailure(tls);
  }
  // Only a call that took in no whole record reports incomplete; a partial record after a whole
  // one goes back as extra instead.
  if (!fed) {
    MarkMissing(input, token, frame.missing);
    return SEC_E_INCOMPLETE_MESSAGE;
  }
  MarkExtra(input, token, data + offset, size - offset);
  return tls->state == TlsContext::kOpen ? SEC_E_OK : SEC_I_CONTINUE_NEEDED;
}

}  // namespace
}  // namespace layer

w32::SECURITY_STATUS w32::InitializeSecurityContextA(PCredHandle credential, PCtxtHandle context,
                                                     SEC_CHAR* targetName, ULONG contextReq, ULONG, ULONG,
                                                     PSecBufferDesc input, ULONG, PCtxtHandle newContext,
                                                     PSecBufferDesc output, ULONG* contextAttr, PTimeStamp expiry) {
  using namespace layer;
  SECURITY_STATUS status;
  TlsContext* tls;
  // No context yet means the first call: it creates one and produces the client's opening message,
  // without looking at input.
  if (context == nullptr) {
    TlsCredential* owner = FromSecHandle<TlsCredential>(credential);
    if (owner == nullptr || newContext == nullptr) return SEC_E_INVALID_HANDLE;
    tls = NewContext(owner, targetName, contextReq);
    if (tls == nullptr) return SEC_E_INTERNAL_ERROR;
    ERR_clear_error();
    int result = SSL_do_handshake(tls->ssl);
    // The input BIO is still empty, so wanting to read is the expected outcome here.
    if (result != 1 && SSL_get_error(tls->ssl, result) != SSL_ERROR_WANT_READ) {
      delete tls;
      ERR_clear_error();
      return SEC_E_INTERNAL_ERROR;
    }
    // The handle is given out before HandOut runs, so the caller has a context to delete even if
    // that step fails.
    ToSecHandle(tls, newContext);
    status = SEC_I_CONTINUE_NEEDED;
  } else {
    tls = FromSecHandle<TlsContext>(context);
    if (tls == nullptr) return SEC_E_INVALID_HANDLE;
    // Both handles then name the same TlsContext; it is not duplicated.
    if (newContext != nullptr && newContext != context) *newContext = *context;
    switch (tls->state) {
      case TlsContext::kHandshake: status = Negotiate(tls, input); break;
      case TlsContext::kShutdownRequested:
        ERR_clear_error();
        // Writes the closing alert to the out BIO for HandOut below; the peer's own alert is not
        // waited for.
        SSL_shutdown(tls->ssl);
        tls->state = TlsContext::kClosed;
        status = SEC_E_OK;
        break;
      case TlsContext::kClosed: return SEC_E_CONTEXT_EXPIRED;
      default: {
        // After SEC_I_RENEGOTIATE: DecryptMessage has taken the post-handshake message in; what
        // came after it is the caller's again.
        SecBuffer* token = FindBuffer(input, SECBUFFER_TOKEN);
        if (token != nullptr) MarkExtra(input, token, static_cast<uint8_t*>(token->pvBuffer), token->cbBuffer);
        status = SEC_E_OK;
      }
    }
  }
  // Error codes are negative as signed values, while SEC_E_OK and SEC_I_CONTINUE_NEEDED are not,
  // so only those two go on to hand out output.
  if (status == SEC_E_INCOMPLETE_MESSAGE || status < 0) return status;
  SECURITY_STATUS handed = HandOut(tls->out, contextReq, output);
  if (handed != SEC_E_OK) return handed;
  // Echoes the requested flags, less the manual validation one, rather than anything negotiated.
  if (contextAttr != nullptr) *contextAttr = contextReq & ~ISC_REQ_MANUAL_CRED_VALIDATION;
  // The largest signed 64-bit time, meaning no expiry.
  if (expiry != nullptr) *expiry = {0xFFFFFFFF, 0x7FFFFFFF};
  return status;
}

// Only records the request to shut down; the next InitializeSecurityContextA call on this context
// produces the closing message.
w32::SECURITY_STATUS w32::ApplyControlToken(PCtxtHandle context, PSecBufferDesc input) {
  using namespace layer;
  TlsContext* tls = FromSecHandle<TlsContext>(context);
  if (tls == nullptr) return SEC_E_INVALID_HANDLE;
  SecBuffer* token = FindBuffer(input, SECBUFFER_TOKEN);
  DWORD kind = 0;
  if (token == nullptr || token->pvBuffer == nullptr || token->cbBuffer < sizeof kind) return SEC_E_INVALID_TOKEN;
  // Copied rather than cast, since the caller's buffer need not be aligned for a DWORD.
  std::memcpy(&kind, token->pvBuffer, sizeof kind);
  if (kind != SCHANNEL_SHUTDOWN) return SEC_E_UNSUPPORTED_FUNCTION;
  // A closed context stays closed, so a failed handshake cannot be brought back by a shutdown
  // request.
  if (tls->state != TlsContext::kClosed) tls->state = TlsContext::kShutdownRequested;
  return SEC_E_OK;
}

w32::SECURITY_STATUS w32::DeleteSecurityContext(PCtxtHandle context) {
  return layer::DeleteFromSecHandle<layer::TlsContext>(context);
}

// The buffer must come from malloc or be null, which free ignores.
w32::SECURITY_STATUS w32::FreeContextBuffer(PVOID buffer) {
  std::free(buffer);
  return SEC_E_OK;
}
