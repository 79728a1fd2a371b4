// SHA-256 through libcrypto's EVP interface.
#include "output/sha256.h"

#include <openssl/evp.h>

namespace fennick::output {

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // A failed start marks the object failed; update then does nothing and finish gives nothing.
  failed_ = !context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::update(const std::uint8_t* bytes, std::size_t count) {
  if (failed_ || count == 0) return;
  failed_ = EVP_DigestUpdate(context_.get(), bytes, count) != 1;
}

std::optional<std::array<std::uint8_t, 32>> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 ||
      length != digest.size()) {
    failed_ = true;
    return std::nullopt;
  }
  // A finished context is spent, so a later update is ignored and a second finish or hex gives
  // nothing.
  failed_ = true;  // spent
  return digest;
}

std::string Sha256::hex() {
  const auto digest = finish();
  if (!digest) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const std::uint8_t b : *digest) {
    // High nibble first: the byte 0xA5 gives "a5".
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

}  // namespace fennick::output
