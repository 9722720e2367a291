// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <optional>
#include <variant>

namespace mivelo {

// What the new-password dialog hands back: the code (six digits, trimmed) and the password as typed.
struct PasswordResetData {
    QString code;
    QString newPassword;
};

// The e-mail dialog's check: the trimmed address, or nothing when it is blank.
std::optional<QString> resetEmailFrom(const QString& typed);

// The new-password dialog's checks, in order; the French message of the first that fails.
std::variant<PasswordResetData, QString> checkNewPassword(const QString& code,
                                                          const QString& password,
                                                          const QString& confirmation);

}  // namespace mivelo
