// The record framing of the agreed suite, as SECPKG_ATTR_STREAM_SIZES reports it.
#pragma once
#include <openssl/ssl.h>

#include "win32_decls.h"

namespace layer {

w32::SecPkgContext_StreamSizes StreamSizesOf(const SSL* ssl);

}  // namespace layer
