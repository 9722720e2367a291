// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/captcha.h"

namespace mivelo {

namespace {
// Turns a clock reading into two small operands and checks the typed sum, keeping remainders
// non-negative so that times before 1970 stay in range.
std::int64_t nonNegativeMod(std::int64_t value, std::int64_t modulus) {
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}
}  // namespace

// For t = 1234567: 1234567 mod 8 = 7 gives a = 9, and 112233 mod 9 = 3 gives b = 4.
Captcha Captcha::fromMicroseconds(std::int64_t t) {
    return Captcha{static_cast<int>(nonNegativeMod(t, 8)) + 2,
                   static_cast<int>(nonNegativeMod(t / 11, 9)) + 1};
}

QString Captcha::question() const { return QStringLiteral("Combien font %1 + %2 ?").arg(a).arg(b); }

bool Captcha::accepts(const QString& answer) const {
    bool ok = false;
    const qlonglong value = answer.trimmed().toLongLong(&ok);
    return ok && value == a + b;
}

}  // namespace mivelo
