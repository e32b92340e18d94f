// The newer Schannel credential record, SCH_CREDENTIALS with its TLS_PARAMETERS, from the documented
// layouts. The layer's declarations include it inside their namespace; the Windows build includes it
// where the SDK's schannel.h lacks the records (MinGW 10 has SCH_CREDENTIALS_VERSION only).
#pragma once

// Disabled cipher settings: never given by the program, refused by the layer.
struct CRYPTO_SETTINGS;

struct TLS_PARAMETERS {
  DWORD cAlpnIds;  // 0: the entry holds whatever application protocol is agreed
  UNICODE_STRING* rgstrAlpnIds;
  DWORD grbitDisabledProtocols;  // SP_PROT_* bits; 0 for the system's defaults
  DWORD cDisabledCrypto;
  CRYPTO_SETTINGS* pDisabledCrypto;
  DWORD dwFlags;
};
typedef TLS_PARAMETERS* PTLS_PARAMETERS;

struct SCH_CREDENTIALS {
  DWORD dwVersion;  // SCH_CREDENTIALS_VERSION
  DWORD dwCredFormat;
  DWORD cCreds;
  PCCERT_CONTEXT* paCred;
  HCERTSTORE hRootStore;
  DWORD cMappers;
  struct _HMAPPER** aphMappers;
  DWORD dwSessionLifespan;
  DWORD dwFlags;  // SCH_CRED_* as in SCHANNEL_CRED
  DWORD cTlsParameters;
  PTLS_PARAMETERS pTlsParameters;
};

#define TLS_PARAMS_OPTIONAL 0x00000001
