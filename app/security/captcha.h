// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <cstdint>

namespace mivelo {

// The anti-robot question: two small operands drawn from one clock reading, no random generator.
struct Captcha {
    int a = 0;  // 2 to 9
    int b = 0;  // 1 to 9

    static Captcha fromMicroseconds(std::int64_t microsSinceEpoch);
    QString question() const;                   // "Combien font A + B ?"
    bool accepts(const QString& answer) const;  // trimmed, an integer equal to a + b
};

}  // namespace mivelo
