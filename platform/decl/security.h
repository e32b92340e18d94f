// Security: TLS through the security support provider interface (the unified TLS package only),
// and the certificate calls that check a server's chain by hand and hash it.
#pragma once
#include "base.h"

namespace w32 {

// Signed, so the sign sorts the codes: SEC_E_ values have the top bit set and are negative, while
// SEC_E_OK and the SEC_I_ values are zero or more.
typedef LONG SECURITY_STATUS;
typedef char SEC_CHAR;
typedef wchar_t WCHAR;
typedef unsigned int ALG_ID;

// Credentials and contexts share this one type, so unlike the W32_DECLARE_HANDLE types, passing
// one where the other belongs still compiles.
struct SecHandle {
  ULONG_PTR dwLower;
  ULONG_PTR dwUpper;
};
typedef SecHandle* PSecHandle;
typedef SecHandle CredHandle;
typedef PSecHandle PCredHandle;
typedef SecHandle CtxtHandle;
typedef PSecHandle PCtxtHandle;

struct SECURITY_INTEGER {
  ULONG LowPart;
  LONG HighPart;
};
typedef SECURITY_INTEGER TimeStamp;
typedef SECURITY_INTEGER* PTimeStamp;

// BufferType gives the buffer's role, one of the SECBUFFER_ values. SSPI calls may rewrite the
// type, size and pointer, so set all three again before reusing an array.
struct SecBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  void* pvBuffer;
};
typedef SecBuffer* PSecBuffer;

struct SecBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  PSecBuffer pBuffers;
};
typedef SecBufferDesc* PSecBufferDesc;

// A record is laid out as header, data, trailer, with at most cbMaximumMessage bytes of data. With
// a header of 13 and a trailer of 16, 100 bytes of data start at offset 13 and need a buffer of
// 129.
struct SecPkgContext_StreamSizes {
  ULONG cbHeader;
  ULONG cbTrailer;
  ULONG cbMaximumMessage;
  ULONG cBuffers;
  ULONG cbBlockSize;
};

struct SecPkgContext_ConnectionInfo {
  DWORD dwProtocol;
  ALG_ID aiCipher;
  DWORD dwCipherStrength;
  ALG_ID aiHash;
  DWORD dwHashStrength;
  ALG_ID aiExch;
  DWORD dwExchStrength;
};

#define SZ_ALG_MAX_SIZE 64
// The text arrays hold 64 wide characters each, not 64 bytes; a length check must count units,
// since the size of wchar_t differs between platforms.
struct SecPkgContext_CipherInfo {
  DWORD dwVersion;
  DWORD dwProtocol;
  DWORD dwCipherSuite;
  DWORD dwBaseCipherSuite;
  WCHAR szCipherSuite[SZ_ALG_MAX_SIZE];
  WCHAR szCipher[SZ_ALG_MAX_SIZE];
  DWORD dwCipherLen;
  DWORD dwCipherBlockLen;
  WCHAR szHash[SZ_ALG_MAX_SIZE];
  DWORD dwHashLen;
  WCHAR szExchange[SZ_ALG_MAX_SIZE];
  DWORD dwMinExchangeLen;
  DWORD dwMaxExchangeLen;
  WCHAR szCertificate[SZ_ALG_MAX_SIZE];
  DWORD dwKeyType;
};

// A count of 100-nanosecond steps since 1601, split in two. Join the halves as 64 bits, high half
// shifted by 32, before comparing or subtracting: the low half alone wraps about every seven
// minutes.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

// Certificates. The layer hands these out; callers read them and never build them.
typedef void* HCERTSTORE;
typedef void* HCERTCHAINENGINE;
struct CRYPT_INTEGER_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
struct CRYPT_ALGORITHM_IDENTIFIER {
  LPSTR pszObjId;
  CRYPT_INTEGER_BLOB Parameters;
};
// The leading members of the documented record, up to the validity; later ones are not provided.
struct CERT_INFO {
  DWORD dwVersion;
  CRYPT_INTEGER_BLOB SerialNumber;
  CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
  CRYPT_INTEGER_BLOB Issuer;
  FILETIME NotBefore;
  FILETIME NotAfter;
};
typedef CERT_INFO* PCERT_INFO;
// The encoded bytes and the parsed record belong to the context, so pointers taken from it end
// with CertFreeCertificateContext; copy what must outlive it.
struct CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  CERT_INFO* pCertInfo;
  HCERTSTORE hCertStore;
};
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

// AcquireCredentialsHandleA takes its authData untyped, and dwVersion leads both this record and
// SCH_CREDENTIALS, so it is what tells them apart. The wrong version number would have the other
// members read at wrong offsets.
struct SCHANNEL_CRED {
  DWORD dwVersion;
  DWORD cCreds;
  PCCERT_CONTEXT* paCred;
  HCERTSTORE hRootStore;
  DWORD cMappers;
  struct _HMAPPER** aphMappers;
  DWORD cSupportedAlgs;
  ALG_ID* palgSupportedAlgs;
  // Names the protocols to allow, whereas grbitDisabledProtocols in TLS_PARAMETERS names those to
  // refuse; a mask moved from one record to the other must be inverted.
  DWORD grbitEnabledProtocols;
  DWORD dwMinimumCipherStrength;
  DWORD dwMaximumCipherStrength;
  DWORD dwSessionLifespan;
  DWORD dwFlags;
  DWORD dwCredFormat;
};

// This and the certificate types above must come before the include below, which uses their names
// without declaring them.
struct UNICODE_STRING;  // only pointed at: the layer agrees no application protocol
#include "sch_credentials.h"

struct SecPkgCred_SupportedProtocols {
  DWORD grbitProtocol;
};

// The error status is a set of bits, to be tested with a mask: an expired certificate under an
// untrusted root gives 0x21, which equals neither constant.
struct CERT_TRUST_STATUS {
  DWORD dwErrorStatus;
  DWORD dwInfoStatus;
};
struct CERT_SIMPLE_CHAIN;
// The leading members of the documented record; later ones are not provided.
struct CERT_CHAIN_CONTEXT {
  DWORD cbSize;
  CERT_TRUST_STATUS TrustStatus;
  DWORD cChain;
  CERT_SIMPLE_CHAIN** rgpChain;
};
typedef const CERT_CHAIN_CONTEXT* PCCERT_CHAIN_CONTEXT;

struct CERT_ENHKEY_USAGE {
  DWORD cUsageIdentifier;
  LPSTR* rgpszUsageIdentifier;
};
struct CERT_USAGE_MATCH {
  DWORD dwType;
  CERT_ENHKEY_USAGE Usage;
};
// dwInfoChoice says which union member is meant; with CERT_STRONG_SIGN_OID_INFO_CHOICE it is
// pszOID.
struct CERT_STRONG_SIGN_PARA {
  DWORD cbSize;
  DWORD dwInfoChoice;
  union {
    void* pvInfo;
    LPSTR pszOID;
  };
};
typedef const CERT_STRONG_SIGN_PARA* PCCERT_STRONG_SIGN_PARA;
// Zero the whole record and set cbSize to its size before use, so that members left alone read as
// not requested.
struct CERT_CHAIN_PARA {
  DWORD cbSize;
  CERT_USAGE_MATCH RequestedUsage;
  CERT_USAGE_MATCH RequestedIssuancePolicy;
  DWORD dwUrlRetrievalTimeout;
  BOOL fCheckRevocationFreshnessTime;
  DWORD dwRevocationFreshnessTime;
  LPFILETIME pftCacheResync;
  PCCERT_STRONG_SIGN_PARA pStrongSignPara;
  DWORD dwStrongSignFlags;
};
typedef CERT_CHAIN_PARA* PCERT_CHAIN_PARA;

// The extra pointer is untyped; for CERT_CHAIN_POLICY_SSL it must point to an
// SSL_EXTRA_CERT_CHAIN_POLICY_PARA, which carries the server name to match.
struct CERT_CHAIN_POLICY_PARA {
  DWORD cbSize;
  DWORD dwFlags;
  void* pvExtraPolicyPara;
};
typedef CERT_CHAIN_POLICY_PARA* PCERT_CHAIN_POLICY_PARA;

struct SSL_EXTRA_CERT_CHAIN_POLICY_PARA {
  DWORD cbSize;
  DWORD dwAuthType;
  DWORD fdwChecks;
  WCHAR* pwszServerName;
};

struct CERT_CHAIN_POLICY_STATUS {
  DWORD cbSize;
  DWORD dwError;
  LONG lChainIndex;
  LONG lElementIndex;
  void* pvExtraPolicyStatus;
};
typedef CERT_CHAIN_POLICY_STATUS* PCERT_CHAIN_POLICY_STATUS;

SECURITY_STATUS AcquireCredentialsHandleA(LPSTR principal, LPSTR package, ULONG credentialUse, PVOID logonId,
                                          PVOID authData, PVOID getKeyFn, PVOID getKeyArgument,
                                          PCredHandle credential, PTimeStamp expiry);
SECURITY_STATUS FreeCredentialsHandle(PCredHandle credential);
SECURITY_STATUS QueryCredentialsAttributesA(PCredHandle credential, ULONG attribute, void* buffer);
// The handshake is a loop: the first call passes a null context and receives one in newContext,
// and later calls pass that context with the server's bytes while the result is
// SEC_I_CONTINUE_NEEDED. Output tokens must be sent before waiting for more input.
SECURITY_STATUS InitializeSecurityContextA(PCredHandle credential, PCtxtHandle context, SEC_CHAR* targetName,
                                           ULONG contextReq, ULONG reserved1, ULONG targetDataRep,
                                           PSecBufferDesc input, ULONG reserved2, PCtxtHandle newContext,
                                           PSecBufferDesc output, ULONG* contextAttr, PTimeStamp expiry);
SECURITY_STATUS QueryContextAttributesA(PCtxtHandle context, ULONG attribute, void* buffer);
SECURITY_STATUS EncryptMessage(PCtxtHandle context, ULONG qop, PSecBufferDesc message, ULONG sequenceNumber);
// Decrypts in place. A SECBUFFER_EXTRA buffer on return holds bytes of the next record, which must
// be kept and put first in the next input, or the stream loses its place.
SECURITY_STATUS DecryptMessage(PCtxtHandle context, PSecBufferDesc message, ULONG sequenceNumber, ULONG* qop);
// Passing a SCHANNEL_SHUTDOWN token here only marks the context; a further
// InitializeSecurityContextA call produces the closing bytes to send.
SECURITY_STATUS ApplyControlToken(PCtxtHandle context, PSecBufferDesc input);
SECURITY_STATUS DeleteSecurityContext(PCtxtHandle context);
SECURITY_STATUS FreeContextBuffer(PVOID buffer);

// TRUE means that a chain was built, not that it is trusted; the verdict is in the chain's
// TrustStatus.
BOOL CertGetCertificateChain(HCERTCHAINENGINE engine, PCCERT_CONTEXT certificate, LPFILETIME time,
                             HCERTSTORE additionalStore, PCERT_CHAIN_PARA chainPara, DWORD flags, LPVOID reserved,
                             PCCERT_CHAIN_CONTEXT* chainContext);
// TRUE means only that the check ran; policyStatus->dwError must also be 0 for the chain to pass.
BOOL CertVerifyCertificateChainPolicy(LPCSTR policyOid, PCCERT_CHAIN_CONTEXT chainContext,
                                      PCERT_CHAIN_POLICY_PARA policyPara, PCERT_CHAIN_POLICY_STATUS policyStatus);
void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chainContext);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT certificate);
// Returns -1 before the validity period, 0 within it and 1 after it, so zero is the good answer.
LONG CertVerifyTimeValidity(LPFILETIME time, PCERT_INFO certificate);
BOOL CryptHashCertificate2(LPCWSTR hashAlgorithm, DWORD flags, void* reserved, const BYTE* encoded, DWORD encodedSize,
                           BYTE* hash, DWORD* hashSize);

}  // namespace w32

#define UNISP_NAME_A "Microsoft Unified Security Protocol Provider"
#define SECPKG_CRED_OUTBOUND 0x00000002
#define SCHANNEL_CRED_VERSION 0x00000004
#define SCH_CREDENTIALS_VERSION 0x00000005
#define SCH_CRED_MANUAL_CRED_VALIDATION 0x00000008
#define SCH_CRED_NO_DEFAULT_CREDS 0x00000010
#define SCH_USE_STRONG_CRYPTO 0x00400000
#define SP_PROT_TLS1_0_CLIENT 0x00000080
#define SP_PROT_TLS1_1_CLIENT 0x00000200
#define SP_PROT_TLS1_2_CLIENT 0x00000800
#define SP_PROT_TLS1_3_CLIENT 0x00002000

#define ISC_REQ_REPLAY_DETECT 0x00000004
#define ISC_REQ_SEQUENCE_DETECT 0x00000008
#define ISC_REQ_CONFIDENTIALITY 0x00000010
// With this flag the package allocates the output tokens, and each must be released with
// FreeContextBuffer.
#define ISC_REQ_ALLOCATE_MEMORY 0x00000100
#define ISC_REQ_EXTENDED_ERROR 0x00004000
#define ISC_REQ_STREAM 0x00008000
#define ISC_REQ_MANUAL_CRED_VALIDATION 0x00080000
#define ISC_RET_ALLOCATED_MEMORY 0x00000100
#define SECURITY_NATIVE_DREP 0x00000010

#define SECBUFFER_VERSION 0
#define SECBUFFER_EMPTY 0
#define SECBUFFER_DATA 1
#define SECBUFFER_TOKEN 2
#define SECBUFFER_MISSING 4
#define SECBUFFER_EXTRA 5
#define SECBUFFER_STREAM_TRAILER 6
#define SECBUFFER_STREAM_HEADER 7
#define SECBUFFER_ALERT 17

#define SECPKG_ATTR_STREAM_SIZES 4
#define SECPKG_ATTR_SUPPORTED_PROTOCOLS 0x58
#define SECPKG_ATTR_REMOTE_CERT_CONTEXT 0x53
#define SECPKG_ATTR_CONNECTION_INFO 0x5a
#define SECPKG_ATTR_CIPHER_INFO 0x64
#define SCHANNEL_SHUTDOWN 1

#define SEC_E_OK ((w32::SECURITY_STATUS)0x00000000)
#define SEC_I_CONTINUE_NEEDED ((w32::SECURITY_STATUS)0x00090312)
// The low bits do not identify a code on their own: 0x00090321 is SEC_I_RENEGOTIATE, but
// 0x80090321 is SEC_E_BUFFER_TOO_SMALL. Compare the whole value.
#define SEC_I_CONTEXT_EXPIRED ((w32::SECURITY_STATUS)0x00090317)
#define SEC_I_INCOMPLETE_CREDENTIALS ((w32::SECURITY_STATUS)0x00090320)
#define SEC_I_RENEGOTIATE ((w32::SECURITY_STATUS)0x00090321)
#define SEC_E_INSUFFICIENT_MEMORY ((w32::SECURITY_STATUS)0x80090300)
#define SEC_E_INVALID_HANDLE ((w32::SECURITY_STATUS)0x80090301)
#define SEC_E_UNSUPPORTED_FUNCTION ((w32::SECURITY_STATUS)0x80090302)
#define SEC_E_INTERNAL_ERROR ((w32::SECURITY_STATUS)0x80090304)
#define SEC_E_SECPKG_NOT_FOUND ((w32::SECURITY_STATUS)0x80090305)
#define SEC_E_INVALID_TOKEN ((w32::SECURITY_STATUS)0x80090308)
#define SEC_E_UNKNOWN_CREDENTIALS ((w32::SECURITY_STATUS)0x8009030D)
#define SEC_E_NO_CREDENTIALS ((w32::SECURITY_STATUS)0x8009030E)
#define SEC_E_MESSAGE_ALTERED ((w32::SECURITY_STATUS)0x8009030F)
#define SEC_E_CONTEXT_EXPIRED ((w32::SECURITY_STATUS)0x80090317)
// Negative, yet not the end of the connection: the record is not all there, so keep the bytes,
// read more and call again.
#define SEC_E_INCOMPLETE_MESSAGE ((w32::SECURITY_STATUS)0x80090318)
#define SEC_E_BUFFER_TOO_SMALL ((w32::SECURITY_STATUS)0x80090321)
#define SEC_E_WRONG_PRINCIPAL ((w32::SECURITY_STATUS)0x80090322)
#define SEC_E_UNTRUSTED_ROOT ((w32::SECURITY_STATUS)0x80090325)
#define SEC_E_ILLEGAL_MESSAGE ((w32::SECURITY_STATUS)0x80090326)
#define SEC_E_CERT_UNKNOWN ((w32::SECURITY_STATUS)0x80090327)
#define SEC_E_CERT_EXPIRED ((w32::SECURITY_STATUS)0x80090328)
#define SEC_E_DECRYPT_FAILURE ((w32::SECURITY_STATUS)0x80090330)
#define SEC_E_ALGORITHM_MISMATCH ((w32::SECURITY_STATUS)0x80090331)

#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000
#define USAGE_MATCH_TYPE_AND 0x00000000
#define USAGE_MATCH_TYPE_OR 0x00000001
#define szOID_PKIX_KP_SERVER_AUTH "1.3.6.1.5.5.7.3.1"
// The number 4 in a pointer's place, not a string; it must not be read as text.
#define CERT_CHAIN_POLICY_SSL ((w32::LPCSTR)4)
#define AUTHTYPE_SERVER 2

#define CERT_TRUST_NO_ERROR 0x00000000
#define CERT_TRUST_IS_NOT_TIME_VALID 0x00000001
#define CERT_TRUST_IS_REVOKED 0x00000004
#define CERT_TRUST_IS_NOT_SIGNATURE_VALID 0x00000008
#define CERT_TRUST_IS_NOT_VALID_FOR_USAGE 0x00000010
#define CERT_TRUST_IS_UNTRUSTED_ROOT 0x00000020
#define CERT_TRUST_IS_PARTIAL_CHAIN 0x00010000
#define CERT_TRUST_HAS_WEAK_SIGNATURE 0x00100000
#define CERT_STRONG_SIGN_OID_INFO_CHOICE 2
#define szOID_CERT_STRONG_SIGN_OS_1 "1.3.6.1.4.1.311.72.1.1"

// These are negative LONGs while dwError is a DWORD; compare them at 32 bits, as widening both to
// 64 bits first makes equal codes differ.
#define CERT_E_EXPIRED ((w32::LONG)0x800B0101)
#define CERT_E_UNTRUSTEDROOT ((w32::LONG)0x800B0109)
#define CERT_E_CHAINING ((w32::LONG)0x800B010A)
#define CERT_E_CN_NO_MATCH ((w32::LONG)0x800B010F)
#define CERT_E_WRONG_USAGE ((w32::LONG)0x800B0110)
#define CRYPT_E_REVOKED ((w32::LONG)0x80092010)
#define TRUST_E_CERT_SIGNATURE ((w32::LONG)0x80096004)
