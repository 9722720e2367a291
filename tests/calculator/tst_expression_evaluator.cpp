// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's arithmetic: precedence, signs, the decimal comma, the three failures, texts that
// leave nothing, long texts, exact halves and thirds, and numbers at the ends of what it holds.
#include "app/calculator/expression_evaluator.h"
#include "tests/support/money_text.h"

#include <QTest>

using namespace mivelo;

namespace {
// These messages end with a full stop, unlike the texts the page shows, so the two sets are not
// interchangeable.
const QString kInvalid = QStringLiteral("Calcul invalide.");
const QString kBadNumber = QStringLiteral("Nombre invalide.");
const QString kByZero = QStringLiteral("Division par zéro.");
// A marker of this test, not a text from the evaluator. It keeps "no value" apart from success,
// which is the empty string.
const QString kNoValue = QStringLiteral("<no value>");

// "1<op>1<op>1…" with `terms` ones.
QString chain(int terms, const QString& op, const QString& term = QStringLiteral("1")) {
    // `terms` counts copies of `term`, not operators: chain(3, "+", "2*3") gives "2*3+2*3+2*3".
    QStringList parts;
    parts.reserve(terms);
    for (int i = 0; i < terms; ++i) parts.append(term);
    return parts.join(op);
}

// What evaluate gives, as one comparable text: the amount, kNoValue, or the failure's message.
QString outcome(const QString& text, Money* value) {
    // Only FormatError is turned into text; an exception of another type escapes and fails the
    // test.
    try {
        const std::optional<Money> result = evaluate(text);
        // Returns before `value` is written, so the caller's amount stays as it was; a failure
        // leaves it alone too.
        if (!result) return kNoValue;
        *value = *result;
        return QString();
    } catch (const FormatError& e) {
        return e.message();
    }
}
}  // namespace

// One large table drives one check: each row names either an amount, a failure message or the
// no-value marker, and outcome() folds what evaluate does into a single text to compare.
class TestExpressionEvaluator : public QObject {
    Q_OBJECT

private slots:
    void evaluates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure");  // empty: a number; kNoValue: no value
        QTest::addColumn<Money>("expected");

        auto number = [](const char* name, const QString& text, Money value) {
            QTest::newRow(name) << text << QString() << value;
        };
        // The Money() is only a filler for the third column; evaluates() stops before comparing it
        // when a message is expected.
        auto fails = [](const char* name, const QString& text, const QString& message) {
            QTest::newRow(name) << text << message << Money();
        };

        // Sums, spaces anywhere, the decimal comma.
        number("sum and difference", "150 + 25 - 10", 165_eur);
        // Spaces vanish even between digits, so this reads as 150+25-10.
        number("spaces everywhere", "  1 5 0+2 5 -1 0 ", 165_eur);
        number("decimal comma", "3,5*2", 7_eur);
        number("decimal point", "3.5*2", 7_eur);
        number("comma and point mixed", "1,5+1.5", 3_eur);
        number("trailing point", "1.+1", 2_eur);
        number("leading point", ".5*4", 2_eur);
        number("leading comma", ",5+,5", 1_eur);
        number("one number", "42", 42_eur);
        // Tabs and line breaks are accepted at the ends only; the "tab inside" row further down is
        // refused.
        number("tab and newline at the ends are trimmed", "\t2+2\n", 4_eur);

        // Precedence and left-to-right order.
        number("product before sum", "2+3*4", 14_eur);
        number("product first", "2*3+4", 10_eur);
        // Left to right gives (10-2)-3 = 5; grouping from the right would give 11.
        number("differences left to right", "10-2-3", 5_eur);
        number("quotients left to right", "100/4/5", 5_eur);
        // The products and quotients give 1+6-2+10-7, which is 8.
        number("mixed chain", "1+2*3-4/2+5*6/3-7", 8_eur);
        number("division then product", "8/2*4", 16_eur);
        number("product then division", "8*2/4", 4_eur);
        number("difference after products", "2*3-4*5", -14_eur);
        number("sum after quotient", "9/3+9/3", 6_eur);

        // Signs.
        number("leading minus", "-5+3", -2_eur);
        number("minus after a product", "5*-3", -15_eur);
        // The first minus subtracts and the second is the sign of 3. One sign is the limit, so
        // "5---3" fails below.
        number("minus after a minus", "5--3", 8_eur);
        number("minus after a quotient", "-8/-2", 4_eur);
        number("minus after a plus", "5+-3", 2_eur);
        number("negative zero sums to zero", "0*-1+0", Money());
        fails("three minus signs", "5---3", kInvalid);
        fails("lone minus", "-", kInvalid);
        fails("two leading minus signs", "--5", kInvalid);
        // Plus is an operator and never a sign, at the start or after another operator.
        fails("leading plus", "+5", kInvalid);
        fails("leading times", "*5", kInvalid);
        fails("leading divide", "/5", kInvalid);
        fails("trailing operator", "5+", kInvalid);
        fails("trailing minus after an operator", "5*-", kInvalid);
        fails("two operators", "5*/3", kInvalid);
        fails("plus after minus sign", "5-+3", kInvalid);

        // Only operators or signs.
        fails("only plus", "+", kInvalid);
        fails("only operators", "+-*/", kInvalid);
        fails("only minus signs", "---", kInvalid);
        fails("operators and spaces", " * / ", kInvalid);

        // Division.
        fails("division by zero", "1/0", kByZero);
        // A negated zero is still zero, so the message is the division one.
        fails("division by negative zero", "1/-0", kByZero);
        fails("division by zero with a point", "1/0.000", kByZero);
        fails("division by zero computed later", "5/0*3", kByZero);
        // The first number has 51 digits and is too large to hold, yet the division by zero
        // decides the message. A size overflow therefore must not end the evaluation before the
        // rest has been read.
        fails("division by zero after a number too large", "1" + QString(50, u'0') + "+1/0",
              kByZero);
        number("zero divided", "0/5", Money());
        number("quotient before difference", "1/1-1", Money());

        // Exact: rounded once, at the end, halves away from zero.
        number("12,35/2", "12,35/2", 6.18_eur);
        number("10,05/2", "10,05/2", 5.03_eur);
        number("0,29/2", "0,29/2", 0.15_eur);
        number("-0,29/2", "-0,29/2", -0.15_eur);
        number("4,35*0,5", "4,35*0,5", 2.18_eur);
        number("a half cent typed", "0,125", 0.13_eur);
        number("1,005", "1,005", 1.01_eur);
        // 0.49999 cents rounds to zero; rounding in two steps, first to 0.5 and then up, would
        // wrongly give a cent.
        number("just under half a cent", "0,0049999", Money());
        number("just under minus half a cent", "-0,0049999", Money());
        number("thirds", "1/3+1/3+1/3", 1_eur);
        number("a third, rounded", "10/3", 3.33_eur);
        number("two thirds, rounded", "20/3", 6.67_eur);
        number("a third of a cent times one and a half", "0,01/3*1,5", 0.01_eur);
        number("tenths that binary fractions miss", "0,1+0,2-0,3", Money());
        number("the other way round", "0,3-0,1-0,2", Money());
        number("a sevenths chain", "1/7*7", 1_eur);
        // Trailing zeros add no value and must not count towards the size limit. The next row asks
        // the same of leading zeros.
        number("trailing zeros of a fraction", "1,5000000000000000000000000000000000000000000*2",
               3_eur);
        number("leading zeros", "0000000000000000000000000000000000000000012*2", 24_eur);

        // Numbers that cannot be read.
        fails("two points", "1.2.3+1", kBadNumber);
        fails("lone point", ".", kBadNumber);
        // The minus is taken as a sign, which leaves a lone point as the number; hence the
        // bad-number message and not the general one.
        fails("minus and point", "-.+1", kBadNumber);
        fails("two commas", "1,,2", kBadNumber);
        fails("point before an operator", "1+.", kBadNumber);

        // Characters the calculator does not know.
        fails("times sign", "2×3", kInvalid);
        fails("divide sign", "6÷3", kInvalid);
        fails("equals sign", "2+2=", kInvalid);
        fails("letters", "abc", kInvalid);
        fails("exponent", "1e5", kInvalid);
        fails("parentheses", "(1+2)*3", kInvalid);
        fails("percent", "50%", kInvalid);
        // Only the ordinary space is skipped; a no-break space, as in numbers pasted from
        // formatted text, is an unknown character.
        fails("no-break space inside", "1\u00A0000", kInvalid);
        fails("tab inside", "1\t+1", kInvalid);
        // U+0661 is a digit to Unicode, and QChar::isDigit accepts it, but only 0 to 9 count here.
        fails("non-ASCII digit", "\u0661+1", kInvalid);

        // Nothing to calculate.
        QTest::newRow("empty") << QString() << kNoValue << Money();
        QTest::newRow("only spaces") << QStringLiteral("     ") << kNoValue << Money();
        QTest::newRow("only white space") << QStringLiteral(" \t\n ") << kNoValue << Money();

        // The ends of what the exact arithmetic holds (fractions of 128-bit integers, a result in
        // 64-bit cents): a number, a step or a result beyond them is no result.
        const QString huge = QStringLiteral("1") + QString(400, u'0');
        const QString tiny = QStringLiteral("0.") + QString(400, u'0') + QStringLiteral("1");
        fails("number too large", huge, kInvalid);
        fails("number too large, negative", "-" + huge + "+1", kInvalid);
        fails("product too large", QString(300, u'9') + "*" + QString(300, u'9'), kInvalid);
        fails("sum too large", "1" + QString(30, u'0') + "*9+1" + QString(37, u'0') + "*9",
              kInvalid);
        // The difference would be zero, but a number that cannot be held makes the whole
        // calculation fail, even if it would cancel out.
        fails("difference of numbers too large", huge + "-" + huge, kInvalid);
        // Each factor fits in 128 bits; their product, 10 to the power 40, does not.
        fails("product of steps too large", "1" + QString(20, u'0') + "*1" + QString(20, u'0'),
              kInvalid);
        fails("a number too large divided", huge + "/" + huge, kInvalid);
        fails("a fraction finer than it holds", tiny + "+2", kInvalid);
        // The divisor is too fine to hold but is not zero, so the message must not be the division
        // one.
        fails("dividing by a fraction finer than it holds", "1/" + tiny, kInvalid);
        fails("a result beyond 64-bit cents", "92233720368547758,08", kInvalid);
        // This is the qint64 maximum in cents; the row above asks for one cent more and fails.
        number("the largest result", "92233720368547758,07",
               Money::fromCents(std::numeric_limits<qint64>::max()));
        number("the smallest result", "-92233720368547758,07",
               Money::fromCents(-std::numeric_limits<qint64>::max()));
        // The 64-bit limit applies to the final result only. The steps reach 3 times 10 to the
        // power 30 and cancel out, leaving 1.
        number("large steps that cancel out",
               "1" + QString(30, u'0') + "*3-1" + QString(30, u'0') + "*3+1", 1_eur);
        number("38 digits", QString(38, u'9') + "-" + QString(38, u'9'), Money());
        number("a tiny product", "0,0000001*0,0000001", Money());
        number("a quotient below a cent", "1/1000", Money());
        number("30 decimals times 9", "0." + QString(30, u'1') + "*9", 1_eur);

        // Long texts: one pass and two small stacks, whatever the length.
        number("10,000 terms of a sum", chain(10000, "+"), 10000_eur);
        // An even number of factors of -1 gives 1.
        number("10,000 terms of a product", chain(10000, "*", "-1"), 1_eur);
        number("10,000 terms alternating precedence", chain(5000, "+", "2*3"), 30000_eur);
        number("10,000 terms of differences", "20000" + QString("-1").repeated(9999), 10001_eur);
        number("10,000 quotients", "1" + QString("/1").repeated(9999), 1_eur);
        // Each term is 3*4/2 = 6; the first is kept and the other 99,999 are subtracted, then
        // euros become cents.
        number("200,000 terms mixed", chain(100000, "-", "3*4/2"),
               Money::fromCents((6 - 6 * 99999) * 100));
        number("10,000 terms of cents", chain(10000, "+", "0,01"), 100_eur);
        // 9,999 thirds make 3,333. The running denominator has to stay small: multiplied by 3 at
        // each addition, it would outgrow 128 bits after some eighty terms.
        number("10,000 thirds", chain(9999, "+", "1/3"), 3333_eur);
        // The division binds to the last 1 alone, so the failure appears only once the whole sum
        // has been read.
        fails("10,000 terms with the failure at the end", chain(10000, "+") + "/0", kByZero);
        fails("10,000 terms ending with an operator", chain(10000, "+") + "+", kInvalid);
    }
    void evaluates() {
        QFETCH(QString, text);
        QFETCH(QString, failure);
        QFETCH(Money, expected);
        // No row expects this amount, so an evaluation that reports success without setting a
        // value is caught.
        Money value = Money::fromCents(-424242);
        QCOMPARE(outcome(text, &value), failure);
        if (!failure.isEmpty()) return;
        QCOMPARE(value, expected);
    }

    // The failure is a Failure like the client's others, its display text the bare message.
    void failureReadsAsItsMessage() {
        // Catching the base type is part of the check: if the evaluator's exception were not a
        // Failure, it would escape and fail the test.
        try {
            (void)evaluate(QStringLiteral("1/0"));
            QFAIL("no failure");
        } catch (const Failure& e) {
            QCOMPARE(e.displayText(), kByZero);
        }
    }
};

QTEST_GUILESS_MAIN(TestExpressionEvaluator)
#include "tst_expression_evaluator.moc"
