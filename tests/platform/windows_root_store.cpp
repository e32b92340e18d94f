// The test CA in the Root store, through crypt32 alone.
#include "windows_root_store.h"

#include <cstdio>
#include <string>

#include "win32.h"

RootStoreTrust::RootStoreTrust(const char* pemFile) {
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  store_ = root;
  FILE* in = root != NULL ? fopen(pemFile, "rb") : NULL;
  if (in == NULL) return;
  std::string pem;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) pem.append(chunk, n);
  fclose(in);
  BYTE der[8192];
  DWORD derSize = sizeof der;
  PCCERT_CONTEXT added = NULL;
  if (CryptStringToBinaryA(pem.c_str(), (DWORD)pem.size(), CRYPT_STRING_BASE64HEADER, der, &derSize, NULL, NULL)) {
    CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der, derSize, CERT_STORE_ADD_REPLACE_EXISTING, &added);
  }
  // Under Wine a change of a system store reaches its registry, where the chain engine looks, on commit.
  if (added != NULL) CertControlStore(root, 0, CERT_STORE_CTRL_COMMIT, NULL);
  added_ = added;
}

void RootStoreTrust::Keep() {
  if (added_ != 0) CertFreeCertificateContext((PCCERT_CONTEXT)added_);
  added_ = 0;
}

RootStoreTrust::~RootStoreTrust() {
  if (added_ != 0) {
    CertDeleteCertificateFromStore((PCCERT_CONTEXT)added_);
    CertControlStore((HCERTSTORE)store_, 0, CERT_STORE_CTRL_COMMIT, NULL);
  }
  if (store_ != 0) CertCloseStore((HCERTSTORE)store_, 0);
}
