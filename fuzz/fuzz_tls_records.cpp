// The security layer's record reader fed any bytes after a real handshake: the input is either
// sent by an in-memory server as records (then cut into reads, and one byte may be flipped) or
// handed over raw. DecryptMessage must take one record at a time, keep every byte it did not take
// as extra, give the server's text back unchanged, and fail cleanly on anything else.
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "fuzz_tls_peer.h"
#include "security/tls_record.h"
#include "win32_decls.h"

namespace {

using namespace w32;

const ULONG kRequest = ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

// Client and server meet in memory; false if they do not (they always should).
bool Handshake(CredHandle* credential, CtxtHandle* context, SSL* server, BIO* toServer, BIO* fromServer) {
  SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &out};
  ULONG attributes;
  SECURITY_STATUS status = InitializeSecurityContextA(credential, nullptr, const_cast<char*>("localhost"), kRequest,
                                                      0, 0, nullptr, 0, context, &outDesc, &attributes, nullptr);
  for (int round = 0; round < 8 && status == SEC_I_CONTINUE_NEEDED; round++) {
    BIO_write(toServer, out.pvBuffer, static_cast<int>(out.cbBuffer));
    FreeContextBuffer(out.pvBuffer);
    SSL_do_handshake(server);
    std::string flight = DrainBio(fromServer);
    SecBuffer in[2] = {{static_cast<ULONG>(flight.size()), SECBUFFER_TOKEN, flight.data()}, {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
    out = {0, SECBUFFER_TOKEN, nullptr};
    status = InitializeSecurityContextA(credential, context, const_cast<char*>("localhost"), kRequest, 0, 0, &inDesc,
                                        0, context, &outDesc, &attributes, nullptr);
  }
  if (status != SEC_E_OK) return false;
  BIO_write(toServer, out.pvBuffer, static_cast<int>(out.cbBuffer));
  FreeContextBuffer(out.pvBuffer);
  SSL_do_handshake(server);
  return true;
}

// Decrypts what is there, one record per call, as a program does; returns false on a failure.
bool DecryptAll(CtxtHandle* context, CredHandle* credential, std::string& incoming, std::string& text) {
  while (!incoming.empty()) {
    SecBuffer buffers[4] = {{static_cast<ULONG>(incoming.size()), SECBUFFER_DATA, incoming.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = DecryptMessage(context, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      bool missing = false;
      for (const SecBuffer& b : buffers) missing |= b.BufferType == SECBUFFER_MISSING && b.cbBuffer > 0;
      FUZZ_CHECK(missing);
      return true;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) return false;
    std::string extra;
    size_t taken = 0;
    for (const SecBuffer& b : buffers) {
      if (b.BufferType == SECBUFFER_EXTRA) extra.assign(static_cast<char*>(b.pvBuffer), b.cbBuffer);
      if (b.BufferType == SECBUFFER_DATA) text.append(static_cast<char*>(b.pvBuffer), b.cbBuffer);
      if (b.BufferType != SECBUFFER_EXTRA && b.BufferType != SECBUFFER_EMPTY) taken += b.cbBuffer;
    }
    // One record: header, text and trailer are the record's own bytes, the rest is extra.
    FUZZ_CHECK(taken + extra.size() == incoming.size());
    FUZZ_CHECK(taken <= layer::kTlsRecordHeaderBytes + layer::kTlsMaxCiphertextBytes);
    incoming = extra;
    if (status == SEC_I_CONTEXT_EXPIRED) return true;
    if (status == SEC_I_RENEGOTIATE) {
      SecBuffer in[2] = {{static_cast<ULONG>(incoming.size()), SECBUFFER_TOKEN, incoming.data()},
                         {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
      SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
      SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &out};
      ULONG attributes;
      FUZZ_CHECK(InitializeSecurityContextA(credential, context, const_cast<char*>("localhost"), kRequest, 0, 0,
                                            &inDesc, 0, context, &outDesc, &attributes, nullptr) == SEC_E_OK);
      FreeContextBuffer(out.pvBuffer);
      size_t kept = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
      FUZZ_CHECK(kept == incoming.size());
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0], cut = data[1];
  std::string payload(reinterpret_cast<const char*>(data + 2), size - 2);

  SCHANNEL_CRED cred = {};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION;
  CredHandle credential;
  CtxtHandle context;
  FUZZ_CHECK(AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &cred,
                                       nullptr, nullptr, &credential, nullptr) == SEC_E_OK);
  SSL* ssl = SSL_new(FuzzServerContext());
  BIO* toServer = BIO_new(BIO_s_mem());
  BIO* fromServer = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, toServer, fromServer);
  SSL_set_accept_state(ssl);
  if (mode & 4) SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
  FUZZ_CHECK(Handshake(&credential, &context, ssl, toServer, fromServer));

  std::string wire = DrainBio(fromServer);  // tickets, if any
  bool sent = mode & 1;
  if (sent) {
    for (size_t at = 0; at < payload.size(); at += 1 + cut) {
      SSL_write(ssl, payload.data() + at, static_cast<int>(std::min<size_t>(1 + cut, payload.size() - at)));
    }
    if (mode & 8) SSL_shutdown(ssl);
    wire += DrainBio(fromServer);
  } else {
    wire += payload;
  }
  bool flipped = (mode & 2) && !wire.empty();
  if (flipped) wire[(size_t(cut) * 7919) % wire.size()] ^= static_cast<char>(0x20 | (mode >> 4));

  // Reads of a size the input chooses, each followed by as many decryptions as there are records.
  std::string incoming, text;
  size_t read = 1 + (mode >> 4) * 97;
  bool failed = false;
  for (size_t at = 0; at < wire.size() && !failed; at += read) {
    incoming += wire.substr(at, read);
    failed = !DecryptAll(&context, &credential, incoming, text);
  }
  if (sent && !flipped) {
    FUZZ_CHECK(!failed);
    FUZZ_CHECK(text == payload);
    FUZZ_CHECK(incoming.empty());
  }
  DeleteSecurityContext(&context);
  FreeCredentialsHandle(&credential);
  SSL_free(ssl);
  return 0;
}
