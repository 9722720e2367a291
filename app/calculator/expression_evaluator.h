// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/money.h"
#include "app/common/errors.h"

#include <QString>
#include <optional>

namespace mivelo {

// A text that is not a valid calculation. The message is one of "Calcul invalide.",
// "Nombre invalide." and "Division par zéro.".
class FormatError : public Failure {
public:
    explicit FormatError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString displayText() const override { return message_; }

private:
    QString message_;
};

// The calculator's arithmetic: decimal numbers (a point or a comma), "+", "-", "*" and "/" with
// "*" and "/" first and equal operators from left to right, a minus sign in front of a number at
// the start or right after an operator, spaces anywhere. No parentheses, percentages or powers.
//
// Exact: every number and every step is a fraction of whole numbers, so 12,35/2 is 6,175 and
// 1/3*3 is 1; only the result is rounded, to the cent, halves away from zero (6,18 €). Returns
// that amount, or no value when nothing is left once the text is trimmed and its spaces removed.
// Throws FormatError otherwise; a number or a step whose fraction outgrows 128-bit integers
// (some 38 digits), or a result beyond 64-bit cents, is an invalid calculation. Runs in one pass
// with two small stacks, so any length of text is fine.
std::optional<Money> evaluate(const QString& text);

}  // namespace mivelo
