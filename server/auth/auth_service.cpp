// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/auth/auth_service.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "server/auth/password_hasher.h"
#include "server/auth/secrets.h"
#include "server/common/api_error.h"
#include "server/common/client_address.h"
#include "server/common/text.h"
#include "server/jobs/clock.h"
#include "server/mail/mailer.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {
const char* kTooMany = "Trop de tentatives. Veuillez réessayer dans quelques minutes.";
const char* kWrongCredentials = "Adresse email ou mot de passe incorrect.";
const char* kBadCode = "Code invalide ou expiré.";
constexpr int kResetGuessesPerEmail = 20;  // per throttle window, from every address together
// Incomes need no category row (they are filed under "Revenus" by name); the transfer category
// lets the client edit the lines of a transfer between the user's accounts.
const char* kEmailFailures =
    "email-fail";  // failed attempts on an e-mail from every address: the backoff
const std::vector<std::string> kStarterCategories = {
    "Alimentation", "Logement", "Transport", "Abonnement", "Virement", "Transfert bancaire"};

bool plausibleEmail(const std::string& email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= email.size() ||
        email.find('@', at + 1) != std::string::npos)
        return false;
    if (email.size() > 254) return false;
    const std::string domain = email.substr(at + 1);
    if (domain.find('.') == std::string::npos || domain.front() == '.' || domain.back() == '.')
        return false;
    return std::none_of(email.begin(), email.end(), [](unsigned char c) {
        return c <= ' ' || c == '<' || c == '>' || c == ',' || c == ';';
    });
}
}  // namespace

AuthService::AuthService(Storage& storage, const PasswordHasher& hasher, MailQueue& mail,
                         const Clock& clock, ThrottleSettings throttle, std::string codeKey)
    : storage_(storage),
      hasher_(hasher),
      mail_(mail),
      clock_(clock),
      throttle_(throttle),
      codeKey_(std::move(codeKey)) {}

std::string AuthService::normalizeEmail(const std::string& email) {
    std::string e = trim(email);
    std::transform(e.begin(), e.end(), e.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

std::vector<Id> AuthService::takeAttempts(const std::vector<AttemptLimit>& limits) {
    auto taken = storage_.takeAttempts(limits, clock_.nowSeconds());
    if (!taken) throw ApiError(429, kTooMany);
    return *taken;
}

std::chrono::milliseconds AuthService::backoff(const std::string& rawEmail) {
    const std::string email = normalizeEmail(rawEmail);
    const int failures = storage_.countAttempts(kEmailFailures, email,
                                                clock_.nowSeconds() - throttle_.windowSeconds);
    const int excess = failures - throttle_.backoffAfter;
    if (excess < 0) return std::chrono::milliseconds(0);
    // Half a second, doubling with each further failure, up to the ceiling.
    const double seconds =
        std::min(throttle_.backoffMaxSeconds, 0.5 * std::pow(2.0, std::min(excess, 20)));
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::string AuthService::codeHash(Id userId, const std::string& code) const {
    return keyedHash(codeKey_, std::to_string(userId) + ":" + code);
}

void AuthService::checkNewPassword(const std::string& password) {
    if (utf8Length(password) < kMinPasswordLength)
        throw ApiError(400, "Le nouveau mot de passe doit contenir au moins 8 caractères.");
    if (password.size() > 1024)
        throw ApiError(400, "Le mot de passe est trop long (1024 caractères au plus).");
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
    if (!plausibleEmail(email)) throw ApiError(400, "Adresse email invalide.", "Champ « email »");
    if (firstName.empty())
        throw ApiError(400, "Le prénom est obligatoire.", "Champ « first_name »");
    if (utf8Length(firstName) > 100)
        throw ApiError(400, "Le prénom est trop long (100 caractères au plus).");
    if (utf8Length(password) < kMinPasswordLength)
        throw ApiError(400, "Le mot de passe doit contenir au moins 8 caractères.");
    if (password.size() > 1024)
        throw ApiError(400, "Le mot de passe est trop long (1024 caractères au plus).");
    const auto since = clock_.nowSeconds() - throttle_.windowSeconds;
    takeAttempts({{"register-addr", throttleKey(address), throttle_.perAddress, since}});
    const std::string hash = hasher_.hash(password);
    auto user = storage_.createUser(email, firstName, hash, kStarterCategories);
    if (!user) throw ApiError(409, "Un compte existe déjà avec cette adresse email.");
    return openSession(*user);
}

// The right password is never refused because of what others did: the hard limits count failures
// per (e-mail, address) and per address; failures on the e-mail from everywhere only delay (backoff).
// Each attempt is taken before the password is checked and given back when it succeeds, so parallel
// requests cannot slip past a limit together.
AuthResult AuthService::login(const std::string& rawEmail, const std::string& password,
                              const std::string& address) {
    const std::string email = normalizeEmail(rawEmail);
    const std::string client = throttleKey(address);
    const std::string pair = email + "|" + client;
    const auto since = clock_.nowSeconds() - throttle_.windowSeconds;
    const auto taken =
        takeAttempts({{"login-pair", pair, throttle_.perPair, since},
                      {"auth-addr", client, throttle_.perAddress, since},
                      {kEmailFailures, email, std::numeric_limits<int>::max(), since}});
    auto user = storage_.findUserByEmail(email);
    bool ok = false;
    if (user)
        ok = hasher_.verify(user->passwordHash, password);
    else
        hasher_.verifyDummy(password);
    if (!ok) throw ApiError(401, kWrongCredentials);
    storage_.returnAttempts(taken);
    storage_.clearAttempts("login-pair", pair);
    return openSession(*user);
}

void AuthService::forgotPassword(const std::string& rawEmail, const std::string& address) {
    const std::string email = normalizeEmail(rawEmail);
    if (!plausibleEmail(email)) throw ApiError(400, "Adresse email invalide.", "Champ « email »");
    // Counted whether or not the account exists, so the replies cannot tell them apart.
    const std::string client = throttleKey(address);
    const auto now = clock_.nowSeconds();
    takeAttempts({{"forgot-addr", client, throttle_.mailsPerAddressHour, now - 3600},
                  {"auth-addr", client, throttle_.perAddress, now - throttle_.windowSeconds}});
    auto user = storage_.findUserByEmail(email);
    if (!user) return;
    // Earlier codes stay valid, so asking again cannot break a reset under way; once the user holds
    // the most live codes, nothing more is sent (the codes already mailed serve).
    const std::string code = newResetCode();
    if (storage_.issueResetCode(user->id, codeHash(user->id, code), now, now + kResetCodeLifetime,
                                kMaxLiveResetCodes))
        mail_.enqueue(resetCodeMail(user->email, user->firstName, code));
}

void AuthService::resetPassword(const std::string& rawEmail, const std::string& rawCode,
                                const std::string& newPassword, const std::string& address) {
    const std::string email = normalizeEmail(rawEmail);
    const std::string code = trim(rawCode);
    checkNewPassword(newPassword);
    const std::string client = throttleKey(address);
    const std::string pair = email + "|" + client;
    const auto now = clock_.nowSeconds();
    const auto since = now - throttle_.windowSeconds;
    // Wrong codes count against their sender, not against the code: a stranger's guesses never void
    // the code in the user's mailbox.
    // Spread over many addresses, guesses could still sweep the million codes: past a fixed number
    // of guesses on one account in the window, codes are not checked any more until it ends. That
    // can hold up a reset, never a sign-in.
    const auto taken =
        takeAttempts({{"reset-pair", pair, throttle_.perPair, since},
                      {"reset-email", email, kResetGuessesPerEmail, since},
                      {"auth-addr", client, throttle_.perAddress, since},
                      {kEmailFailures, email, std::numeric_limits<int>::max(), since}});
    auto user = storage_.findUserByEmail(email);
    if (!user) throw ApiError(400, kBadCode);
    const std::string hash = codeHash(user->id, code);
    std::optional<Id> match;
    for (const auto& live : storage_.listLiveResetCodes(user->id, now))
        if (constantTimeEquals(live.codeHash, hash)) match = live.id;
    if (!match) throw ApiError(400, kBadCode);
    if (!storage_.completePasswordReset(user->id, *match, hasher_.hash(newPassword), now))
        throw ApiError(400, kBadCode);
    storage_.returnAttempts(taken);
    storage_.clearAttempts("reset-pair", pair);
    storage_.clearAttempts("login-pair", email + "|" + client);
}

void AuthService::changePassword(const Session& session, const std::string& currentPassword,
                                 const std::string& newPassword, const std::string& address) {
    const std::string key = std::to_string(session.userId);
    const std::string client = throttleKey(address);
    const auto since = clock_.nowSeconds() - throttle_.windowSeconds;
    const auto taken = takeAttempts({{"change-user", key, throttle_.perPair, since},
                                     {"auth-addr", client, throttle_.perAddress, since}});
    auto user = storage_.findUserById(session.userId);
    if (!user) throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
    if (!hasher_.verify(user->passwordHash, currentPassword))
        throw ApiError(403, "Le mot de passe actuel est incorrect.");
    storage_.returnAttempts(taken);
    checkNewPassword(newPassword);
    storage_.changePassword(user->id, hasher_.hash(newPassword), session.id);
    storage_.clearAttempts("change-user", key);
}

void AuthService::closeAccount(const Session& session, const std::string& password,
                               const std::string& address) {
    auto user = storage_.findUserById(session.userId);
    if (!user) throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
    // Counted as a sign-in on the account's e-mail: a stolen session guesses no faster here.
    const std::string client = throttleKey(address);
    const std::string pair = user->email + "|" + client;
    const auto since = clock_.nowSeconds() - throttle_.windowSeconds;
    const auto taken =
        takeAttempts({{"login-pair", pair, throttle_.perPair, since},
                      {"auth-addr", client, throttle_.perAddress, since},
                      {kEmailFailures, user->email, std::numeric_limits<int>::max(), since}});
    if (!hasher_.verify(user->passwordHash, password))
        throw ApiError(403, "Mot de passe incorrect.");
    storage_.returnAttempts(taken);
    // What the throttles keep under the e-mail (or the account) goes with it; what they keep
    // under the client's address alone is the address's, not the account's.
    const std::vector<AttemptKey> kept = {{"login-pair", user->email + "|", true},
                                          {"reset-pair", user->email + "|", true},
                                          {kEmailFailures, user->email, false},
                                          {"reset-email", user->email, false},
                                          {"change-user", std::to_string(user->id), false}};
    if (!storage_.deleteUser(user->id, kept))
        throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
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
