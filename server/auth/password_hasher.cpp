// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/auth/password_hasher.h"

#include <sodium.h>

#include <stdexcept>

namespace mivelo::server {

// Hashes and checks passwords with libsodium's argon2id, at a cost fixed when the hasher is built.
// The constructor initialises libsodium before the first hash, then prepares a dummy hash at that
// same cost. verifyDummy runs a full verification against it and drops the answer, so it takes the
// time of a real one.
PasswordHashCost PasswordHashCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}
PasswordHashCost PasswordHashCost::moderate() {
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}
PasswordHashCost PasswordHashCost::minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

PasswordHasher::PasswordHasher(PasswordHashCost cost) : cost_(cost) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium initialisation failed");
    dummyHash_ = hash("mivelo-dummy-password");
}

std::string PasswordHasher::hash(const std::string& password) const {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost_.opsLimit, cost_.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    // The text is NUL-terminated and carries its own salt and limits, so verify needs no cost_ and
    // hashes made at another cost still check.
    return out;
}

bool PasswordHasher::verify(const std::string& hash, const std::string& password) const {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verifyDummy(const std::string& password) const {
    (void)verify(dummyHash_, password);
}

}  // namespace mivelo::server
