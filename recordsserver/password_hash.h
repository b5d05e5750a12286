#pragma once
// Salted password hashing for the records server's accounts and hosts:
// Argon2id (libsodium) for every new hash; the older PBKDF2 texts still
// verify, and needsRehash tells the login to replace them.
#include <cstdint>
#include <string>

#include "shared/crypto/crypto.h"

namespace hollin {

// Raw SHA-256 and HMAC-SHA256, lower-case hex, and random bytes from the
// environment seam (throws std::runtime_error when the source gives none);
// see crypto.h.
using qel::crypto::hmacSha256;
using qel::crypto::randomBytes;
using qel::crypto::sha256;
using qel::crypto::toHex;

// The cost of a new hash: Argon2id, 2 passes over 19 MiB, one lane.
inline constexpr uint32_t kArgonPasses = 2;
inline constexpr uint32_t kArgonMemoryKiB = 19 * 1024;

// PBKDF2-HMAC-SHA256 with one 32-byte block, the length the old stored
// texts use. REQUIRES: iterations >= 1.
std::string pbkdf2Sha256(const std::string& password, const std::string& salt, uint32_t iterations);

// A stored password in the PHC string format,
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" (unpadded base64), with a
// 16-byte salt from the environment's random source. Throws
// std::runtime_error when there is no random salt or the hash cannot get its
// memory. Thread-safe.
std::string hashPassword(const std::string& password);

// Whether `password` matches `stored`: a hashPassword text, or an old
// "pbkdf2$<iterations>$<salt hex>$<hash hex>" text. Compares in constant
// time; a malformed `stored` never matches. Thread-safe; deliberately slow.
bool verifyPassword(const std::string& password, const std::string& stored);

// Whether `stored` is weaker than what hashPassword makes now (an old
// format, or Argon2id at other costs): the next good login replaces it.
bool needsRehash(const std::string& stored);

}  // namespace hollin
