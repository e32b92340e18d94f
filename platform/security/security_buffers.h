// SecBuffer bookkeeping shared by the handshake and the record calls.
#pragma once
#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>

#include "win32_decls.h"

namespace layer {

w32::SecBuffer* FindBuffer(w32::PSecBufferDesc desc, w32::ULONG type);
// The first empty buffer other than the data's says how many bytes are still needed.
void MarkMissing(w32::PSecBufferDesc desc, const w32::SecBuffer* data, size_t missing);
// The first empty buffer other than the data's gets the bytes not taken; nothing when none are left.
void MarkExtra(w32::PSecBufferDesc desc, const w32::SecBuffer* data, uint8_t* rest, size_t size);
// Moves what waits for the peer into the output token: allocated for the caller when it asked for
// ISC_REQ_ALLOCATE_MEMORY (freed with FreeContextBuffer), else copied into its buffer.
w32::SECURITY_STATUS HandOut(BIO* pending, w32::ULONG contextReq, w32::PSecBufferDesc output);

}  // namespace layer
