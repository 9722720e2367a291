#include "server/auth/auth_service.h"

#include <algorithm>

#include "server/auth/password_hasher.h"
#include "server/auth/secrets.h"
#include "server/common/api_error.h"
#include "server/common/text.h"
#include "server/jobs/clock.h"
#include "server/mail/mailer.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {
const char* kTooMany = "Trop de tentatives. Veuillez réessayer dans quelques minutes.";
const char* kWrongCredentials = "Adresse email ou mot de passe incorrect.";
const char* kBadCode = "Code invalide ou expiré.";
// Incomes need no category row (they are filed under "Revenus" by name); the transfer category
// lets the client edit the lines of a transfer between the user's accounts.
const std::vector<std::string> kStarterCategories = {"Alimentation", "Logement", "Transport", "Abonnement",
                                                     "Virement",     "Transfert bancaire"};

bool plausibleEmail(const std::string& email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.find('@', at + 1) != std::string::npos)
        return false;
    if (email.size() > 254) return false;
    const std::string domain = email.substr(at + 1);
    if (domain.find('.') == std::string::npos || domain.front() == '.' || domain.back() == '.') return false;
    return std::none_of(email.begin(), email.end(),
                        [](unsigned char c) { return c <= ' ' || c == '<' || c == '>' || c == ',' || c == ';'; });
}
}  // namespace

AuthService::AuthService(Storage& storage, const PasswordHasher& hasher, MailQueue& mail, const Clock& clock,
                         ThrottleSettings throttle)
    : storage_(storage), hasher_(hasher), mail_(mail), clock_(clock), throttle_(throttle) {}

std::string AuthService::normalizeEmail(const std::string& email) {
    std::string e = trim(email);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

void AuthService::checkThrottle(const std::string& kind, const std::string& key, int limit) {
    const auto since = clock_.nowSeconds() - throttle_.windowSeconds;
    if (storage_.countAttempts(kind, key, since) >= limit) throw ApiError(429, kTooMany);
}

void AuthService::checkNewPassword(const std::string& password) {
    if (utf8Length(password) < kMinPasswordLength)
        throw ApiError(400, "Le nouveau mot de passe doit contenir au moins 8 caractères.");
    if (password.size() > 1024) throw ApiError(400, "Le mot de passe est trop long (1024 caractères au plus).");
}

AuthResult AuthService::openSession(const User& user) {
    const std::string token = newSessionToken();
    const auto now = clock_.nowSeconds();
    storage_.createSession(user.id, hashSecret(token), now, now + kSessionLifetime);
    return AuthResult{token, user};
}

AuthResult AuthService::registerUser(const std::string& rawEmail, const std::string& password,
                                     const std::string& rawFirstName, const std::string& address) {
    const std::string email = normalizeEmail(rawEmail);
    const std::string firstName = trim(rawFirstName);
    if (!plausibleEmail(email))
        throw ApiError(400, "Adresse email invalide.", "Champ « email »");
    if (firstName.empty()) throw ApiError(400, "Le prénom est obligatoire.", "Champ « first_name »");
    if (utf8Length(firstName) > 100) throw ApiError(400, "Le prénom est trop long (100 caractères au plus).");
    if (utf8Length(password) < kMinPasswordLength)
        throw ApiError(400, "Le mot de passe doit contenir au moins 8 caractères.");
    if (password.size() > 1024) throw ApiError(400, "Le mot de passe est trop long (1024 caractères au plus).");
    checkThrottle("register-addr", address, throttle_.perAddress);
    storage_.recordAttempt("register-addr", address, clock_.nowSeconds());
    const std::string hash = hasher_.hash(password);
    auto user = storage_.createUser(email, firstName, hash, kStarterCategories);
    if (!user) throw ApiError(409, "Un compte existe déjà avec cette adresse email.");
    return openSession(*user);
}

AuthResult AuthService::login(const std::string& rawEmail, const std::string& password, const std::string& address) {
    const std::string email = normalizeEmail(rawEmail);
    checkThrottle("login-email", email, throttle_.perEmail);
    checkThrottle("auth-addr", address, throttle_.perAddress);
    auto user = storage_.findUserByEmail(email);
    bool ok = false;
    if (user) ok = hasher_.verify(user->passwordHash, password);
    else hasher_.verifyDummy(password);
    if (!ok) {
        const auto now = clock_.nowSeconds();
        storage_.recordAttempt("login-email", email, now);
        storage_.recordAttempt("auth-addr", address, now);
        throw ApiError(401, kWrongCredentials);
    }
    storage_.clearAttempts("login-email", email);
    return openSession(*user);
}

void AuthService::forgotPassword(const std::string& rawEmail, const std::string& address) {
    const std::string email = normalizeEmail(rawEmail);
    if (!plausibleEmail(email)) throw ApiError(400, "Adresse email invalide.", "Champ « email »");
    // Counted whether or not the account exists, so the replies cannot tell them apart.
    checkThrottle("forgot-email", email, throttle_.perEmail);
    checkThrottle("auth-addr", address, throttle_.perAddress);
    const auto now = clock_.nowSeconds();
    storage_.recordAttempt("forgot-email", email, now);
    storage_.recordAttempt("auth-addr", address, now);
    auto user = storage_.findUserByEmail(email);
    if (!user) return;
    const std::string code = newResetCode();
    storage_.issueResetCode(user->id, hashSecret(std::to_string(user->id) + ":" + code), now + kResetCodeLifetime);
    mail_.enqueue(resetCodeMail(user->email, user->firstName, code));
}

void AuthService::resetPassword(const std::string& rawEmail, const std::string& rawCode,
                                const std::string& newPassword, const std::string& address) {
    const std::string email = normalizeEmail(rawEmail);
    const std::string code = trim(rawCode);
    checkNewPassword(newPassword);
    checkThrottle("reset-email", email, throttle_.perEmail);
    checkThrottle("auth-addr", address, throttle_.perAddress);
    const auto now = clock_.nowSeconds();
    auto fail = [&] {
        storage_.recordAttempt("reset-email", email, now);
        storage_.recordAttempt("auth-addr", address, now);
        throw ApiError(400, kBadCode);
    };
    auto user = storage_.findUserByEmail(email);
    if (!user) fail();
    auto active = storage_.findActiveResetCode(user->id, now, kResetCodeAttempts);
    if (!active) fail();
    if (!constantTimeEquals(active->codeHash, hashSecret(std::to_string(user->id) + ":" + code))) {
        storage_.recordResetCodeFailure(active->id);
        fail();
    }
    if (!storage_.completePasswordReset(user->id, active->id, hasher_.hash(newPassword))) fail();
    storage_.clearAttempts("reset-email", email);
    storage_.clearAttempts("login-email", email);
}

void AuthService::changePassword(const Session& session, const std::string& currentPassword,
                                 const std::string& newPassword, const std::string& address) {
    const std::string key = std::to_string(session.userId);
    checkThrottle("change-user", key, throttle_.perEmail);
    auto user = storage_.findUserById(session.userId);
    if (!user) throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
    if (!hasher_.verify(user->passwordHash, currentPassword)) {
        const auto now = clock_.nowSeconds();
        storage_.recordAttempt("change-user", key, now);
        storage_.recordAttempt("auth-addr", address, now);
        throw ApiError(403, "Le mot de passe actuel est incorrect.");
    }
    checkNewPassword(newPassword);
    storage_.changePassword(user->id, hasher_.hash(newPassword), session.id);
    storage_.clearAttempts("change-user", key);
}

Session AuthService::authenticate(const std::string& header) {
    static const std::string kBearer = "Bearer ";
    if (header.size() <= kBearer.size() || header.compare(0, kBearer.size(), kBearer) != 0)
        throw ApiError(401, "Connexion requise. Veuillez vous connecter.");
    const std::string token = trim(header.substr(kBearer.size()));
    if (token.size() > 256) throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
    auto session = storage_.findSession(hashSecret(token), clock_.nowSeconds());
    if (!session) throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
    return *session;
}

}  // namespace mivelo::server
