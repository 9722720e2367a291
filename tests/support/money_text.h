// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a failed comparison of amounts reads in a test's output: "-12,35 € (-1235 cents)".
#include "app/api/formatting.h"
#include "app/api/money.h"

#include <QByteArray>

namespace mivelo {

inline char* toString(const Money& money) {
    return qstrdup((formatMoney(money) + QStringLiteral(" (%1 cents)").arg(money.cents()))
                       .toUtf8()
                       .constData());
}

}  // namespace mivelo
