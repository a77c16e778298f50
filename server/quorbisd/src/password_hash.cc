/*
 * Hashing and checking share one derivation: the first feeds it a fresh random salt, the second
 * the stored salt and count, and then compares the two results.
 */
#include "password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quorbis {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

bool Derive(const std::string& password, const std::vector<std::uint8_t>& salt,
            std::uint32_t iterations, std::vector<std::uint8_t>* out) {
  out->assign(kHashBytes, 0);
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                           static_cast<int>(out->size()), out->data()) == 1;
}

}  // namespace

bool HashPassword(const std::string& password, PasswordHash* out, std::uint32_t iterations) {
  out->salt.assign(kSaltBytes, 0);
  out->iterations = iterations;
  // On failure *out is already partly overwritten, so the caller must not store it.
  if (RAND_bytes(out->salt.data(), static_cast<int>(out->salt.size())) != 1) return false;
  return Derive(password, out->salt, out->iterations, &out->hash);
}

bool VerifyPassword(const std::string& password, const PasswordHash& stored) {
  // OpenSSL takes the count as an int, and one above 0x7FFFFFFF would not fit. The size check
  // keeps the comparison below from reading past a shorter stored hash.
  if (stored.iterations == 0 || stored.iterations > 0x7FFFFFFF || stored.hash.size() != kHashBytes)
    return false;
  std::vector<std::uint8_t> got;
  if (!Derive(password, stored.salt, stored.iterations, &got)) return false;
  return CRYPTO_memcmp(got.data(), stored.hash.data(), kHashBytes) == 0;
}

}  // namespace quorbis
