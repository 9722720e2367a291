// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

class QLineEdit;
class QWidget;

namespace mivelo {

// The amount field of the sheets ("amountField"): a decimal keyboard, the hint "0,00" and the euro
// sign standing inside the field after the typed amount.
QLineEdit* makeAmountField(const QString& text, QWidget* parent);

}  // namespace mivelo
