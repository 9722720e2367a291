#include "app/calculator/expression_evaluator.h"

#include "app/api/value_rules.h"

#include <cmath>
#include <vector>

namespace mivelo {

namespace {

const QString kInvalidCalculation = QStringLiteral("Calcul invalide.");
const QString kInvalidNumber = QStringLiteral("Nombre invalide.");
const QString kDivisionByZero = QStringLiteral("Division par zéro.");

bool isOperator(QChar c) { return c == u'+' || c == u'-' || c == u'*' || c == u'/'; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
int precedence(QChar op) { return op == u'*' || op == u'/' ? 2 : 1; }

// The number buffer holds an optional leading minus, then digits and points only; it is a number
// when it has at least one digit and at most one point ("1." and ".5" are numbers).
double readNumber(QStringView buffer) {
    int digits = 0;
    int points = 0;
    for (QChar c : buffer) {
        if (isDigit(c)) ++digits;
        else if (c == u'.') ++points;
    }
    if (digits == 0 || points > 1) throw FormatError(kInvalidNumber);
    // Too many digits for a double read as an infinity (caught by the final check), too many
    // leading zeros after the point as zero.
    const std::optional<double> value = parseDecimalText(buffer);
    if (!value) throw FormatError(kInvalidNumber);
    return *value;
}

class Stacks {
public:
    void pushValue(double value) { values_.push_back(value); }
    void pushOperator(QChar op) { operators_.push_back(op); }
    bool hasOperators() const { return !operators_.empty(); }
    QChar topOperator() const { return operators_.back(); }

    // Applies the operator on top to the two values on top; false when there is nothing to apply.
    bool applyTop() {
        if (values_.size() < 2 || operators_.empty()) return false;
        const double b = values_.back();
        values_.pop_back();
        const double a = values_.back();
        values_.pop_back();
        const QChar op = operators_.back();
        operators_.pop_back();
        if (op == u'/' && b == 0) throw FormatError(kDivisionByZero);
        switch (op.unicode()) {
        case u'+': values_.push_back(a + b); break;
        case u'-': values_.push_back(a - b); break;
        case u'*': values_.push_back(a * b); break;
        default: values_.push_back(a / b); break;
        }
        return true;
    }

    std::optional<double> single() const {
        if (values_.size() != 1) return std::nullopt;
        return values_.front();
    }

private:
    std::vector<double> values_;
    std::vector<QChar> operators_;
};

}  // namespace

std::optional<double> evaluate(const QString& text) {
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    cleaned.remove(QLatin1Char(' '));
    if (cleaned.isEmpty()) return std::nullopt;

    Stacks stacks;
    qsizetype bufferStart = 0;  // the buffer is always the slice [bufferStart, i) of the text
    qsizetype bufferLength = 0;
    const auto buffer = [&] { return QStringView(cleaned).mid(bufferStart, bufferLength); };
    const auto bufferIsEmptyOrSign = [&] { return bufferLength == 0 || (bufferLength == 1 && cleaned[bufferStart] == u'-'); };

    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QChar c = cleaned[i];
        if (c == u'-' && bufferLength == 0 && (i == 0 || isOperator(cleaned[i - 1]))) {
            bufferStart = i;
            bufferLength = 1;
            continue;
        }
        if (isDigit(c) || c == u'.') {
            if (bufferLength == 0) bufferStart = i;
            ++bufferLength;
            continue;
        }
        if (!isOperator(c) || bufferIsEmptyOrSign()) throw FormatError(kInvalidCalculation);
        stacks.pushValue(readNumber(buffer()));
        while (stacks.hasOperators() && precedence(stacks.topOperator()) >= precedence(c) && stacks.applyTop()) {
        }
        stacks.pushOperator(c);
        bufferLength = 0;
    }

    if (bufferIsEmptyOrSign()) throw FormatError(kInvalidCalculation);
    stacks.pushValue(readNumber(buffer()));
    while (stacks.hasOperators() && stacks.applyTop()) {
    }

    const std::optional<double> result = stacks.single();
    if (!result || !std::isfinite(*result)) throw FormatError(kInvalidCalculation);
    return result;
}

}  // namespace mivelo
