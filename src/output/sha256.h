// SHA-256 (FIPS 180-4), for the hash manifest of a recovery: streamed over a file's bytes,
// written as the 64 lower-case hex digits sha256sum prints. The digest is libcrypto's, whose
// machine-specific code hashes several times faster than a portable one; the manifest hashes
// every byte a run writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct evp_md_ctx_st;

namespace fennick::output {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const std::uint8_t* bytes, std::size_t count);
  // The digest of everything given; the object is spent after it. None when the library
  // failed (it could not allocate its state).
  std::optional<std::array<std::uint8_t, 32>> finish();
  // finish() as hex digits; empty when there is no digest.
  std::string hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
  bool failed_ = false;
};

}  // namespace fennick::output
