// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace mivelo::server {

struct PasswordHashCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
    static PasswordHashCost interactive();
    static PasswordHashCost moderate();
    static PasswordHashCost minimum();  // for tests only
};

// argon2id hashes in their self-describing text form.
class PasswordHasher {
public:
    explicit PasswordHasher(PasswordHashCost cost);
    std::string hash(const std::string& password) const;
    bool verify(const std::string& hash, const std::string& password) const;
    // Costs as much as a real check, so that an unknown e-mail answers as slowly as a wrong password.
    void verifyDummy(const std::string& password) const;

private:
    PasswordHashCost cost_;
    std::string dummyHash_;
};

}  // namespace mivelo::server
