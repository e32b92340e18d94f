// Finding, marking and filling SecBuffers.
#include "security/security_buffers.h"

#include <cstdlib>

namespace layer {
namespace {

// Looks through the caller's SecBuffer array by type and reuses its empty entries to report
// missing or extra bytes. FreeSlot picks the entry for both Mark functions, skipping the data
// buffer by address; with no empty entry, they report nothing. HandOut instead fills the token
// entry from a BIO.
w32::SecBuffer* FreeSlot(w32::PSecBufferDesc desc, const w32::SecBuffer* data) {
  if (desc == nullptr || desc->pBuffers == nullptr) return nullptr;
  for (w32::ULONG i = 0; i < desc->cBuffers; i++) {
    w32::SecBuffer* buffer = &desc->pBuffers[i];
    if (buffer != data && buffer->BufferType == SECBUFFER_EMPTY) return buffer;
  }
  return nullptr;
}

}  // namespace

// Returns the first match, so a later buffer of the same type is ignored.
w32::SecBuffer* FindBuffer(w32::PSecBufferDesc desc, w32::ULONG type) {
  if (desc == nullptr || desc->pBuffers == nullptr) return nullptr;
  for (w32::ULONG i = 0; i < desc->cBuffers; i++) {
    if (desc->pBuffers[i].BufferType == type) return &desc->pBuffers[i];
  }
  return nullptr;
}

void MarkMissing(w32::PSecBufferDesc desc, const w32::SecBuffer* data, size_t missing) {
  w32::SecBuffer* slot = FreeSlot(desc, data);
  if (slot != nullptr) *slot = {static_cast<w32::ULONG>(missing), SECBUFFER_MISSING, nullptr};
}

void MarkExtra(w32::PSecBufferDesc desc, const w32::SecBuffer* data, uint8_t* rest, size_t size) {
  if (size == 0) return;
  w32::SecBuffer* slot = FreeSlot(desc, data);
  if (slot != nullptr) *slot = {static_cast<w32::ULONG>(size), SECBUFFER_EXTRA, rest};
}

w32::SECURITY_STATUS HandOut(BIO* pending, w32::ULONG contextReq, w32::PSecBufferDesc output) {
  size_t size = BIO_ctrl_pending(pending);
  w32::SecBuffer* token = FindBuffer(output, SECBUFFER_TOKEN);
  // Having no token buffer is an error only when bytes are waiting.
  if (token == nullptr) return size == 0 ? SEC_E_OK : SEC_E_INVALID_TOKEN;
  if (contextReq & ISC_REQ_ALLOCATE_MEMORY) {
    token->pvBuffer = size > 0 ? std::malloc(size) : nullptr;
    if (size > 0 && token->pvBuffer == nullptr) return SEC_E_INSUFFICIENT_MEMORY;
  } else if (size > token->cbBuffer || (size > 0 && token->pvBuffer == nullptr)) {
    // Returned before BIO_read, so the bytes stay queued for another call with a larger buffer.
    return SEC_E_BUFFER_TOO_SMALL;
  }
  if (size > 0) BIO_read(pending, token->pvBuffer, static_cast<int>(size));
  // Set even when nothing was waiting, so a length of zero tells the caller there is nothing to
  // send.
  token->cbBuffer = static_cast<w32::ULONG>(size);
  return SEC_E_OK;
}

}  // namespace layer
