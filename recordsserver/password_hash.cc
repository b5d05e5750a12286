/*
 * Makes and checks stored password texts. New hashes are Argon2id computed by libsodium and
 * written in PHC string form. Verification dispatches on the stored text's prefix: Argon2id texts
 * go to crypto_pwhash_str_verify, and anything else to a parser of the older
 * pbkdf2$iterations$salt$hash form. initSodium runs before every libsodium call that needs the
 * library started.
 */
#include "recordsserver/password_hash.h"

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace hollin {
namespace {

// Only lower-case hex is accepted; 'A' gives -1, so upper-case hex fails to decode.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool fromHex(const std::string& hex, std::string& out) {
  // Odd lengths are refused. An empty string decodes to an empty out and succeeds.
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(char(hi * 16 + lo));
  }
  return true;
}

void initSodium() {
  static std::once_flag once;
  // If sodium_init fails the lambda throws, the once_flag stays unset, and the next call tries
  // again.
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  });
}

std::string base64(const std::string& bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(&out[0], out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  // The encoded length counts a terminating NUL, and base64 text holds no NUL, so cutting at the
  // first NUL leaves exactly the encoded characters.
  out.resize(out.find('\0'));
  return out;
}

constexpr char kArgonPrefix[] = "$argon2id$";

bool verifyPbkdf2(const std::string& password, const std::string& stored) {
  // a, b and c are the positions of the first three '$'. In "pbkdf2$2000$<salt>$<hash>", a is 6.
  size_t a = stored.find('$');
  size_t b = a == std::string::npos ? a : stored.find('$', a + 1);
  size_t c = b == std::string::npos ? b : stored.find('$', b + 1);
  // The text before the first '$' must be exactly "pbkdf2".
  if (c == std::string::npos || stored.compare(0, a, "pbkdf2") != 0) return false;
  unsigned long iterations = 0;
  try {
    // A field stoul cannot read throws, and that turns into no match.
    iterations = std::stoul(stored.substr(a + 1, b - a - 1));
  } catch (...) {
    return false;
  }
  std::string salt, expected;
  // A 32-byte expected hash (64 hex digits) is required, and the iteration count must lie in
  // 1..10000000.
  if (iterations < 1 || iterations > 10000000 || !fromHex(stored.substr(b + 1, c - b - 1), salt) ||
      !fromHex(stored.substr(c + 1), expected) || expected.size() != 32) {
    return false;
  }
  return qel::crypto::constantTimeEqual(pbkdf2Sha256(password, salt, uint32_t(iterations)), expected);
}

}  // namespace

std::string pbkdf2Sha256(const std::string& password, const std::string& salt,
                         uint32_t iterations) {
  return qel::crypto::pbkdf2Sha256(password, salt, iterations, 32);
}

std::string hashPassword(const std::string& password) {
  initSodium();
  std::string salt = randomBytes(crypto_pwhash_SALTBYTES);
  std::string hash(32, '\0');
  if (crypto_pwhash(reinterpret_cast<unsigned char*>(&hash[0]), hash.size(), password.data(), password.size(),
                    reinterpret_cast<const unsigned char*>(salt.data()), kArgonPasses,
                    size_t(kArgonMemoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hash failed: out of memory");
  }
  // The m, t and p written here must be the costs passed to crypto_pwhash above, because
  // needsRehash compares stored texts against those same constants.
  return std::string(kArgonPrefix) + "v=19$m=" + std::to_string(kArgonMemoryKiB) +
         ",t=" + std::to_string(kArgonPasses) + ",p=1$" + base64(salt) + "$" + base64(hash);
}

bool verifyPassword(const std::string& password, const std::string& stored) {
  // A stored text shorter than the prefix compares unequal and goes to the PBKDF2 parser, which
  // refuses it.
  if (stored.compare(0, sizeof kArgonPrefix - 1, kArgonPrefix) == 0) {
    initSodium();
    // The parser reads a C string: an embedded NUL would hide a tail.
    if (stored.size() >= crypto_pwhash_STRBYTES || stored.find('\0') != std::string::npos) return false;
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
  }
  return verifyPbkdf2(password, stored);
}

bool needsRehash(const std::string& stored) {
  // Any text without the Argon2id prefix needs rehashing, malformed ones included.
  if (stored.compare(0, sizeof kArgonPrefix - 1, kArgonPrefix) != 0) return true;
  initSodium();
  return crypto_pwhash_str_needs_rehash(stored.c_str(), kArgonPasses, size_t(kArgonMemoryKiB) * 1024) != 0;
}

}  // namespace hollin
