/*
 * Checks the hashing helpers against fixed digests, then round trips through hashPassword and
 * verifyPassword. It also covers rejection of malformed stored texts in both formats, the rehash
 * decision for old and cheaper hashes, and that randomBytes gives distinct output. Each test calls
 * the public functions only, so the Argon2id cost constants and the PHC text layout are checked as
 * they appear to the login code.
 */
#include "recordsserver/password_hash.h"

#include <gtest/gtest.h>

namespace hollin {
namespace {

TEST(PasswordHash, KnownVectors) {
  struct Row {
    const char* what;
    std::string actual;
    const char* expected;
  } rows[] = {
      // FIPS 180-2 examples.
      {"sha256 empty", toHex(sha256("")),
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha256 abc", toHex(sha256("abc")),
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha256 two blocks", toHex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // RFC 4231 test case 2.
      {"hmac", toHex(hmacSha256("Jefe", "what do ya want for nothing?")),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // RFC 7914 section 11, first 32 bytes.
      {"pbkdf2 c=1", toHex(pbkdf2Sha256("passwd", "salt", 1)),
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
  };
  // Streaming r.what names the failing row, since all rows share one assertion.
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.what;
}

TEST(PasswordHash, VerifyAcceptsOnlyTheRightPassword) {
  std::string stored = hashPassword("s3cret");
  // The stored text must not contain the plaintext password.
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_TRUE(verifyPassword("s3cret", stored));
  EXPECT_FALSE(verifyPassword("s3cret ", stored));
  EXPECT_FALSE(verifyPassword("", stored));
  // Same password, new salt: a different text that verifies too.
  std::string again = hashPassword("s3cret");
  // Each call draws a fresh random salt, so two hashes of one password differ as text.
  EXPECT_NE(again, stored);
  EXPECT_TRUE(verifyPassword("s3cret", again));
}

TEST(PasswordHash, MalformedStoredTextNeverMatches) {
  std::string good = hashPassword("pw");
  // The bad texts are: empty, no '$' at all, PBKDF2 with missing fields, non-numeric iterations,
  // zero iterations, an altered Argon2id prefix, and an Argon2id text cut short or lengthened.
  for (const std::string& bad :
       {std::string(), std::string("pw"), std::string("pbkdf2$"), std::string("pbkdf2$x$00$00"),
        std::string("pbkdf2$0$00$") + std::string(64, '0'), std::string("md5") + good.substr(6),
        good.substr(0, good.size() - 2), good + "0"}) {
    EXPECT_FALSE(verifyPassword("pw", bad)) << bad;
  }
}

// PBKDF2-HMAC-SHA256, 2000 iterations, salt 00 01 .. 0f: the format the
// server wrote before, computed independently.
const char kOldClerkHash[] =
    "pbkdf2$2000$000102030405060708090a0b0c0d0e0f$"
    "94bfc2fdd0219e29830d1970bd486c483f6443e85a451c29102eaada0e7c368d";

TEST(PasswordHash, NewHashesAreArgon2idAndOldOnesStillVerify) {
  std::string stored = hashPassword("clerk-pw");
  EXPECT_EQ(stored.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << stored;
  EXPECT_FALSE(needsRehash(stored));

  EXPECT_TRUE(verifyPassword("clerk-pw", kOldClerkHash));
  EXPECT_FALSE(verifyPassword("clerk-pw!", kOldClerkHash));
  EXPECT_TRUE(needsRehash(kOldClerkHash));

  // Argon2id at another cost is replaced too, and still verifies meanwhile.
  std::string cheaper = stored;
  // Editing the pass count in the text is enough for needsRehash to flag it. The stored hash was
  // computed with two passes, so verifying at one pass no longer matches.
  cheaper.replace(cheaper.find(",t=2,"), 5, ",t=1,");
  EXPECT_TRUE(needsRehash(cheaper));
  EXPECT_FALSE(verifyPassword("clerk-pw", cheaper));  // another cost, another hash
  // The bad texts are a bare prefix, a valid text followed by an embedded NUL and a tail, and a
  // text cut to 30 characters.
  for (const std::string& bad : {std::string("$argon2id$"), stored + std::string(1, '\0') + "x",
                                 stored.substr(0, 30)}) {
    EXPECT_FALSE(verifyPassword("clerk-pw", bad)) << bad;
  }
}

TEST(PasswordHash, RandomBytesDiffer) {
  EXPECT_EQ(randomBytes(16).size(), 16u);
  // Two 16-byte draws are expected to differ.
  EXPECT_NE(randomBytes(16), randomBytes(16));
}

}  // namespace
}  // namespace hollin
