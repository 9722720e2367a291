#pragma once
#include "app/api/errors.h"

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
// Returns a finite number, or no value when nothing is left once the text is trimmed and its
// spaces removed. Throws FormatError otherwise, a result too large for a double included. Runs in
// one pass with two small stacks, so any length of text is fine.
std::optional<double> evaluate(const QString& text);

}  // namespace mivelo
