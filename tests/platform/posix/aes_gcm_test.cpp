/*
 * Seals short texts under random keys and opens them again, checking the layout of format byte,
 * nonce, cipher text and tag. Any change to the sealed bytes or the key must make unseal fail
 * instead of returning altered text.
 */
#include "platform/posix/aes_gcm.hpp"

#include <gtest/gtest.h>

#include <string>

namespace launcher::platform::posix {
namespace {

SecretKey new_key() {
  auto key = random_secret_key();
  EXPECT_TRUE(key.has_value());
  return *key;
}

TEST(AesGcm, SealsIntoFormatNonceCipherTextAndTagAndBackAgain) {
  const SecretKey key = new_key();
  // Covers an empty text, one with a zero byte inside and a long one.
  for (const std::string& plain :
       {std::string(), std::string("tok\0en\n", 7), std::string(4096, 'x')}) {
    auto sealed = seal(key, 7, plain);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), 1 + kNonceSize + plain.size() + kTagSize);
    EXPECT_EQ((*sealed)[0], 7);
    // An empty text is found at position 0 of any string, so the check would fail without meaning
    // anything.
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto opened = unseal(key, *sealed);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(*opened, plain);
  }
}

TEST(AesGcm, EverySealingTakesAFreshNonce) {
  const SecretKey key = new_key();
  EXPECT_NE(seal(key, 1, "same").value(), seal(key, 1, "same").value());
}

TEST(AesGcm, RefusesAnyChangedByteAnotherKeyAndShortInput) {
  const SecretKey key = new_key();
  const std::string sealed = seal(key, 1, "the token").value();
  // The format byte, the nonce, the cipher text and the tag are all covered.
  for (std::size_t position :
       {std::size_t{0}, std::size_t{5}, 1 + kNonceSize + 2, sealed.size() - 1}) {
    std::string changed = sealed;
    // Flips a single bit, the smallest change there is.
    changed[position] ^= 0x01;
    EXPECT_FALSE(unseal(key, changed).has_value()) << position;
  }
  EXPECT_FALSE(unseal(new_key(), sealed).has_value());
  // One byte shorter than a sealed empty text, the shortest valid input.
  EXPECT_FALSE(unseal(key, sealed.substr(0, 1 + kNonceSize + kTagSize - 1)).has_value());
}

}  // namespace
}  // namespace launcher::platform::posix
