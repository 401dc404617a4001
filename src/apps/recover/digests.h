// SHA-256 and MD5 of what the command line reads and writes (OpenSSL's libcrypto).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace XRecover {

enum class TDigestKind { None, Sha256, Md5 };

// "sha256", "md5", "none"; false for anything else.
bool ParseDigestKind(const std::string& text, TDigestKind& kind);
const char* DigestName(TDigestKind kind);  // "sha256", "md5", "none"

class TXDigest {
public:
  explicit TXDigest(TDigestKind kind = TDigestKind::Sha256);
  ~TXDigest();
  TXDigest(const TXDigest& other);
  TXDigest& operator=(const TXDigest&) = delete;

  void Update(const void* data, size_t count);
  // The digest in lower-case hexadecimal; the object can be fed on afterwards only after Reset.
  std::string Hex();
  void Reset();
  TDigestKind Kind() const { return FKind; }

private:
  TDigestKind FKind;
  struct TState;
  std::unique_ptr<TState> FState;
};

// The digest of count bytes of fd from offset (all to the end when count < 0); empty with errno
// set when it cannot be read.
std::string DigestOfDescriptor(TDigestKind kind, int fd, long long offset = 0, long long count = -1);

}  // namespace XRecover
