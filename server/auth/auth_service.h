#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "server/storage/records.h"

namespace mivelo::server {

class Clock;
class MailQueue;
class PasswordHasher;
class Storage;

struct ThrottleSettings {
    int perEmail = 5;            // failed attempts per e-mail address within the window
    int perAddress = 30;         // attempts per client address within the window
    std::int64_t windowSeconds = 900;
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
    static constexpr int kResetCodeAttempts = 5;
    static constexpr std::size_t kMinPasswordLength = 8;

    AuthService(Storage& storage, const PasswordHasher& hasher, MailQueue& mail, const Clock& clock,
                ThrottleSettings throttle);

    AuthResult registerUser(const std::string& email, const std::string& password, const std::string& firstName,
                            const std::string& address);
    AuthResult login(const std::string& email, const std::string& password, const std::string& address);
    void forgotPassword(const std::string& email, const std::string& address);
    void resetPassword(const std::string& email, const std::string& code, const std::string& newPassword,
                       const std::string& address);
    void changePassword(const Session& session, const std::string& currentPassword, const std::string& newPassword,
                        const std::string& address);
    // The session of a bearer token; throws 401 when missing, unknown or expired.
    Session authenticate(const std::string& authorizationHeader);

    // E-mails are compared trimmed and without regard to letter case.
    static std::string normalizeEmail(const std::string& email);

private:
    void checkThrottle(const std::string& kind, const std::string& key, int limit);
    void checkNewPassword(const std::string& password);
    AuthResult openSession(const User& user);

    Storage& storage_;
    const PasswordHasher& hasher_;
    MailQueue& mail_;
    const Clock& clock_;
    ThrottleSettings throttle_;
};

}  // namespace mivelo::server
