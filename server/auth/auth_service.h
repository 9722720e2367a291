// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>
#include <optional>
#include <string>

#include "server/storage/records.h"

namespace mivelo::server {

class Clock;
class MailQueue;
class PasswordHasher;
class Storage;

struct ThrottleSettings {
    int perPair = 5;      // failed attempts per (e-mail, client address) within the window
    int perAddress = 30;  // attempts per client address within the window
    std::int64_t windowSeconds = 900;
    int backoffAfter = 5;  // failures per e-mail, from every address, before attempts are held
    double backoffMaxSeconds = 8;
    int mailsPerAddressHour = 5;  // password-reset mails asked per client address and hour
};

struct AuthResult {
    std::string token;
    User user;
};

// Registration, sign-in, sessions, password change and reset. Failures are ApiError with the
// French message shown to the user.
class AuthService {
public:
    static constexpr std::int64_t kSessionLifetime = 30 * 24 * 3600;
    static constexpr std::int64_t kResetCodeLifetime = 15 * 60;
    static constexpr int kMaxLiveResetCodes = 3;
    static constexpr std::size_t kMinPasswordLength = 8;

    // `codeKey` is the server secret that keys the stored hashes of reset codes.
    AuthService(Storage& storage, const PasswordHasher& hasher, MailQueue& mail, const Clock& clock,
                ThrottleSettings throttle, std::string codeKey);

    // How long an attempt on this e-mail is held before it is checked (zero most of the time):
    // it grows with the e-mail's recent failures from every address, and never turns into a refusal.
    std::chrono::milliseconds backoff(const std::string& email);

    AuthResult registerUser(const std::string& email, const std::string& password,
                            const std::string& firstName, const std::string& address);
    AuthResult login(const std::string& email, const std::string& password,
                     const std::string& address);
    void forgotPassword(const std::string& email, const std::string& address);
    void resetPassword(const std::string& email, const std::string& code,
                       const std::string& newPassword, const std::string& address);
    void changePassword(const Session& session, const std::string& currentPassword,
                        const std::string& newPassword, const std::string& address);
    // Deletes the account and all its data once `password` is the user's: a wrong one is a failed
    // sign-in on the user's e-mail (403, then the sign-in's 429 once its limit is reached).
    void closeAccount(const Session& session, const std::string& password,
                      const std::string& address);
    // The session of a bearer token; throws 401 when missing, unknown or expired.
    Session authenticate(const std::string& authorizationHeader);

    // E-mails are compared trimmed and without regard to letter case.
    static std::string normalizeEmail(const std::string& email);

private:
    // Takes one attempt under each limit at once, or throws 429 when one of them is used up.
    std::vector<Id> takeAttempts(const std::vector<AttemptLimit>& limits);
    std::string codeHash(Id userId, const std::string& code) const;
    void checkNewPassword(const std::string& password);
    AuthResult openSession(const User& user);

    Storage& storage_;
    const PasswordHasher& hasher_;
    MailQueue& mail_;
    const Clock& clock_;
    ThrottleSettings throttle_;
    std::string codeKey_;
};

}  // namespace mivelo::server
