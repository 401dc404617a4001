/*
 * TXDigest keeps an OpenSSL EVP context in its private TState and picks MD5 or SHA-256 from its
 * kind; with None, Update and Reset do nothing and Hex answers empty. DigestOfDescriptor feeds one
 * digest from a descriptor in 1 MiB preads and answers its hexadecimal form.
 */
#include "apps/recover/digests.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace XRecover {

struct TXDigest::TState {
  EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
  ~TState() { EVP_MD_CTX_free(Ctx); }
};

namespace {
const EVP_MD* MdOf(TDigestKind kind) { return kind == TDigestKind::Md5 ? EVP_md5() : EVP_sha256(); }
}  // namespace

bool ParseDigestKind(const std::string& text, TDigestKind& kind) {
  if (text == "sha256") kind = TDigestKind::Sha256;
  else if (text == "md5") kind = TDigestKind::Md5;
  else if (text == "none") kind = TDigestKind::None;
  else return false;
  return true;
}

const char* DigestName(TDigestKind kind) {
  return kind == TDigestKind::Sha256 ? "sha256" : kind == TDigestKind::Md5 ? "md5" : "none";
}

TXDigest::TXDigest(TDigestKind kind) : FKind(kind), FState(std::make_unique<TState>()) { Reset(); }
TXDigest::~TXDigest() = default;

// Copying duplicates the context state, so the copy can be finalised while the original goes on
// unchanged.
TXDigest::TXDigest(const TXDigest& other) : FKind(other.FKind), FState(std::make_unique<TState>()) {
  EVP_MD_CTX_copy_ex(FState->Ctx, other.FState->Ctx);
}

void TXDigest::Reset() {
  // Reinitialising drops any bytes fed so far.
  if (FKind != TDigestKind::None) EVP_DigestInit_ex(FState->Ctx, MdOf(FKind), nullptr);
}

void TXDigest::Update(const void* data, size_t count) {
  if (FKind != TDigestKind::None && count) EVP_DigestUpdate(FState->Ctx, data, count);
}

std::string TXDigest::Hex() {
  if (FKind == TDigestKind::None) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Finalising ends the context; further Update calls need Reset first.
  EVP_DigestFinal_ex(FState->Ctx, md, &n);
  static const char kHex[] = "0123456789abcdef";
  std::string r;
  for (unsigned int i = 0; i < n; ++i) {
    // Each byte becomes two digits, high nibble first.
    r += kHex[md[i] >> 4];
    r += kHex[md[i] & 15];
  }
  return r;
}

std::string DigestOfDescriptor(TDigestKind kind, int fd, long long offset, long long count) {
  TXDigest digest(kind);
  std::vector<unsigned char> buf(1 << 20);
  while (count != 0) {
    // With count negative each read asks for a full buffer; otherwise at most the bytes still
    // wanted.
    const size_t want = count < 0 ? buf.size() : size_t(std::min<long long>(count, (long long)buf.size()));
    const ssize_t n = ::pread(fd, buf.data(), want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    // End of file before count bytes is an error reported as EIO; with count negative it is the
    // normal end.
    if (n == 0) {
      if (count > 0) {
        errno = EIO;
        return {};
      }
      break;
    }
    digest.Update(buf.data(), size_t(n));
    offset += n;
    if (count > 0) count -= n;
  }
  return digest.Hex();
}

}  // namespace XRecover
