// The TLS fuzz targets' server side: one context with a self-signed certificate for "localhost",
// made once by the openssl command, and the bytes an in-memory connection has written.
#pragma once
#include <openssl/ssl.h>

#include <string>

SSL_CTX* FuzzServerContext();
// The certificate's SHA-256 fingerprint as the program writes it: hexadecimal, upper case.
std::string FuzzServerFingerprint();
// Takes everything waiting in a memory BIO.
std::string DrainBio(BIO* bio);
