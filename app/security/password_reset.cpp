// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/password_reset.h"

#include "app/security/app_lock.h"

namespace mivelo {

// Turns the text typed in the two reset dialogs into values they can pass on, or into a refusal,
// without keeping any state. The address and the code are trimmed; the password is compared and
// returned exactly as typed.
std::optional<QString> resetEmailFrom(const QString& typed) {
    const QString email = typed.trimmed();
    if (email.isEmpty()) return std::nullopt;
    return email;
}

std::variant<PasswordResetData, QString> checkNewPassword(const QString& code,
                                                          const QString& password,
                                                          const QString& confirmation) {
    const QString trimmedCode = code.trimmed();
    if (!AppLock::isSixDigits(trimmedCode))
        return QStringLiteral("Le code doit contenir 6 chiffres.");
    // Counts the untrimmed text, so spaces at either end belong to the password.
    if (password.size() < 6)
        return QStringLiteral("Le nouveau mot de passe doit contenir au moins 6 caractères.");
    if (password != confirmation) return QStringLiteral("Les deux mots de passe sont différents.");
    return PasswordResetData{trimmedCode, password};
}

}  // namespace mivelo
