// EncryptMessage and DecryptMessage: one TLS record each way per call, in the caller's buffers.
// A decrypted record's text is laid out in place as stream header, data and trailer; the bytes
// past that one record come back as SECBUFFER_EXTRA, so none is held where no read would announce it.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>
#include <vector>

#include "security/security_buffers.h"
#include "security/security_objects.h"
#include "security/stream_sizes.h"
#include "security/tls_record.h"

namespace layer {
namespace {

using namespace w32;

// Carries application data between the caller's SSPI buffers and an OpenSSL connection that reads
// from one BIO and writes to another. Decrypting measures one record, feeds it in, reads the text
// back and writes it over the ciphertext; encrypting lets SSL_write build the record, then drains
// it and splits it over header, data and trailer. Both first check the context's state, which a
// record failure or the peer's close notice changes for later calls.
constexpr uint8_t kAlertRecord = 21;

// The reason is read before the queue is cleared, which would lose it. Closing the context makes
// later encryption, and decryption of any whole record, return SEC_E_CONTEXT_EXPIRED.
SECURITY_STATUS RecordFailure(TlsContext* tls) {
  int reason = ERR_GET_REASON(ERR_peek_last_error());
  ERR_clear_error();
  tls->state = TlsContext::kClosed;
  return reason == SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC ? SEC_E_DECRYPT_FAILURE : SEC_E_ILLEGAL_MESSAGE;
}

// Header, data, trailer and extra in the first four buffers, all inside the record's own bytes.
void LayOut(PSecBufferDesc message, uint8_t* record, size_t recordLength, size_t textLength, size_t rest) {
  SecBuffer* buffers = message->pBuffers;
  buffers[0] = {static_cast<ULONG>(kTlsRecordHeaderBytes), SECBUFFER_STREAM_HEADER, record};
  buffers[1] = {static_cast<ULONG>(textLength), SECBUFFER_DATA, record + kTlsRecordHeaderBytes};
  // Whatever the text does not fill counts as trailer: a 35-byte record with 13 bytes of text
  // gives 5, 13 and 17. If 50 bytes were received, the last 15 become extra.
  buffers[2] = {static_cast<ULONG>(recordLength - kTlsRecordHeaderBytes - textLength), SECBUFFER_STREAM_TRAILER,
                record + kTlsRecordHeaderBytes + textLength};
  buffers[3] = rest > 0 ? SecBuffer{static_cast<ULONG>(rest), SECBUFFER_EXTRA, record + recordLength}
                        : SecBuffer{0, SECBUFFER_EMPTY, nullptr};
}

}  // namespace
}  // namespace layer

w32::SECURITY_STATUS w32::DecryptMessage(PCtxtHandle context, PSecBufferDesc message, ULONG, ULONG* qop) {
  using namespace layer;
  TlsContext* tls = FromSecHandle<TlsContext>(context);
  if (tls == nullptr || tls->state == TlsContext::kHandshake) return SEC_E_INVALID_HANDLE;
  if (qop != nullptr) *qop = 0;
  SecBuffer* data = FindBuffer(message, SECBUFFER_DATA);
  if (data == nullptr || data->pvBuffer == nullptr || message->cBuffers < 4) return SEC_E_INVALID_TOKEN;
  uint8_t* bytes = static_cast<uint8_t*>(data->pvBuffer);
  size_t size = data->cbBuffer;

  TlsRecordFrame frame = ReadTlsRecordFrame(bytes, size);
  if (frame.kind == TlsRecordFrame::kMalformed) return SEC_E_ILLEGAL_MESSAGE;
  if (frame.kind == TlsRecordFrame::kIncomplete) {
    MarkMissing(message, data, frame.missing);
    return SEC_E_INCOMPLETE_MESSAGE;
  }
  if (tls->state == TlsContext::kClosed || tls->state == TlsContext::kPeerClosed) return SEC_E_CONTEXT_EXPIRED;

  BIO_write(tls->in, bytes, static_cast<int>(frame.length));
  std::vector<uint8_t> text(frame.length);
  size_t textLength = 0;
  int result;
  ERR_clear_error();
  while ((result = SSL_read(tls->ssl, text.data() + textLength, static_cast<int>(text.size() - textLength))) > 0) {
    textLength += static_cast<size_t>(result);
    if (textLength == text.size()) break;
  }
  int error = textLength > 0 ? SSL_ERROR_NONE : SSL_get_error(tls->ssl, result);
  SECURITY_STATUS status;
  switch (error) {
    case SSL_ERROR_NONE: status = SEC_E_OK; break;
    case SSL_ERROR_ZERO_RETURN:
      tls->state = TlsContext::kPeerClosed;
      status = SEC_I_CONTEXT_EXPIRED;
      break;
    case SSL_ERROR_WANT_READ:
      // A record that carried no text: a warning alert, or a handshake message after the
      // handshake (TLS 1.3 tickets and key updates), which SSPI has the caller take back to
      // InitializeSecurityContextA. A key update that asks for ours is answered now, so that the
      // answer goes out as that call's token; OpenSSL would otherwise put it in front of the next
      // record EncryptMessage makes. A write of nothing sends what is owed and no record of text.
      status = frame.type == kAlertRecord ? SEC_E_OK : SEC_I_RENEGOTIATE;
      if (SSL_get_key_update_type(tls->ssl) != SSL_KEY_UPDATE_NONE) {
        size_t written = 0;
        if (SSL_write_ex(tls->ssl, "", 0, &written) != 1) return RecordFailure(tls);
      }
      break;
    default: return RecordFailure(tls);
  }
  std::memcpy(bytes + kTlsRecordHeaderBytes, text.data(), textLength);
  LayOut(message, bytes, frame.length, textLength, size - frame.length);
  return status;
}

w32::SECURITY_STATUS w32::EncryptMessage(PCtxtHandle context, ULONG, PSecBufferDesc message, ULONG) {
  using namespace layer;
  TlsContext* tls = FromSecHandle<TlsContext>(context);
  if (tls == nullptr || tls->state == TlsContext::kHandshake) return SEC_E_INVALID_HANDLE;
  // Stricter than decryption: a requested shutdown already ends sending.
  if (tls->state != TlsContext::kOpen) return SEC_E_CONTEXT_EXPIRED;
  SecBuffer* header = FindBuffer(message, SECBUFFER_STREAM_HEADER);
  SecBuffer* data = FindBuffer(message, SECBUFFER_DATA);
  SecBuffer* trailer = FindBuffer(message, SECBUFFER_STREAM_TRAILER);
  if (header == nullptr || data == nullptr || trailer == nullptr || data->pvBuffer == nullptr ||
      header->pvBuffer == nullptr || trailer->pvBuffer == nullptr) {
    return SEC_E_INVALID_TOKEN;
  }
  SecPkgContext_StreamSizes sizes = StreamSizesOf(tls->ssl);
  if (data->cbBuffer > sizes.cbMaximumMessage) return SEC_E_INVALID_TOKEN;
  // The size checks come before SSL_write, so a call refused here has encrypted nothing and can be
  // repeated with larger buffers.
  if (header->cbBuffer < sizes.cbHeader || trailer->cbBuffer < sizes.cbTrailer) return SEC_E_BUFFER_TOO_SMALL;
  // Empty data produces no record; zero lengths tell the caller there is nothing to send.
  if (data->cbBuffer == 0) {
    header->cbBuffer = 0;
    trailer->cbBuffer = 0;
    return SEC_E_OK;
  }

  ERR_clear_error();
  if (SSL_write(tls->ssl, data->pvBuffer, static_cast<int>(data->cbBuffer)) != static_cast<int>(data->cbBuffer)) {
    return RecordFailure(tls);
  }
  std::vector<uint8_t> record(BIO_ctrl_pending(tls->out));
  BIO_read(tls->out, record.data(), static_cast<int>(record.size()));
  size_t body = data->cbBuffer;
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (record.size() < sizes.cbHeader + body || record.size() - sizes.cbHeader - body > trailer->cbBuffer) {
    return SEC_E_INTERNAL_ERROR;
  }
  size_t tail = record.size() - sizes.cbHeader - body;
  std::memcpy(header->pvBuffer, record.data(), sizes.cbHeader);
  // The plaintext can be overwritten now because SSL_write has already consumed it.
  std::memcpy(data->pvBuffer, record.data() + sizes.cbHeader, body);
  std::memcpy(trailer->pvBuffer, record.data() + sizes.cbHeader + body, tail);
  header->cbBuffer = sizes.cbHeader;
  trailer->cbBuffer = static_cast<ULONG>(tail);
  return SEC_E_OK;
}
