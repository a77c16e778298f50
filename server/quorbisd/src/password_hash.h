// Stored passwords: PBKDF2-HMAC-SHA256 with a random salt per password, so a
// copy of the catalogue does not give the passwords away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorbis {

struct PasswordHash {
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> hash;
  std::uint32_t iterations = 0;
};

// New iterations count for new passwords; stored with each hash, so it can
// be raised without invalidating existing ones.
inline constexpr std::uint32_t kPasswordIterations = 100000;

// Hashes `password` with a fresh salt. False when no random salt could be had.
bool HashPassword(const std::string& password, PasswordHash* out,
                  std::uint32_t iterations = kPasswordIterations);

// Whether `password` is the one `stored` was made from (compared in
// constant time).
bool VerifyPassword(const std::string& password, const PasswordHash& stored);

}  // namespace quorbis
