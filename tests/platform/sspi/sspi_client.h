// A TLS client written against SSPI and crypt32 alone, for holding the security layer to its
// contract. It knows no sockets and no test framework: the caller hands it a transport, so the same
// source runs against the real package on Windows.
#pragma once
#include <string>

struct SspiTransport {
  virtual ~SspiTransport() = default;
  // Up to capacity bytes: the count, 0 when the peer has closed, -1 on a failure.
  virtual int Receive(char* buffer, int capacity) = 0;
  virtual bool Send(const char* bytes, int length) = 0;
};

struct SspiClientOptions {
  std::string serverName;
  bool withoutTargetName = false;  // the handshake gets no target name; the policy still checks serverName
  bool manualValidation = false;  // check the chain with crypt32 after the handshake
  int chunk = 0;                  // bytes per receive, 0 for as many as there are
  bool readToEnd = false;         // receive everything until the peer closes before decrypting
  std::string send;               // a line to send once the channel stands
  std::string sendAfter;          // or once the text received ends with this
  void* credentials = nullptr;    // the record to acquire with, instead of its own SCHANNEL_CRED
};

struct SspiClientResult {
  long handshake = 0;   // the status that ended the handshake
  long lastRecord = 0;  // the last DecryptMessage status
  unsigned long policyError = 0;
  int timeValidity = 0;  // CertVerifyTimeValidity of the server's certificate: -1 not yet, 0 valid, 1 expired
  bool transportFailed = false;
  bool peerClosed = false;      // the transport ended without a close notify
  bool contextExpired = false;  // the server's close notify came in
  bool closeNotifySent = false;
  int incompleteHandshake = 0;
  int incompleteRecords = 0;
  int extraAfterHandshake = 0;
  int extraRecords = 0;
  int renegotiations = 0;
  std::string text;  // every decrypted byte in order
  std::string protocol, suite, fingerprint;
};

SspiClientResult RunSspiClient(SspiTransport& transport, const SspiClientOptions& options);
