// The calculator's arithmetic: precedence, signs, the decimal comma, the three failures, texts that
// leave nothing, long texts and numbers at the ends of the double range.
#include "app/calculator/expression_evaluator.h"

#include <QTest>
#include <cmath>

using namespace mivelo;

namespace {
// These are the evaluator's own messages and end with a full stop; the calculator page's "Calcul
// invalide" is a separate text without one.
const QString kInvalid = QStringLiteral("Calcul invalide.");
const QString kBadNumber = QStringLiteral("Nombre invalide.");
const QString kByZero = QStringLiteral("Division par zéro.");
const QString kNoValue = QStringLiteral("<no value>");

// "1<op>1<op>1…" with `terms` ones.
QString chain(int terms, const QString& op, const QString& term = QStringLiteral("1")) {
    // join puts the operator between terms only, so the text never ends with one. A term may be an
    // expression itself: with "2*3" joined by "+", the chain alternates between the two
    // precedences.
    QStringList parts;
    parts.reserve(terms);
    for (int i = 0; i < terms; ++i) parts.append(term);
    return parts.join(op);
}

// What evaluate gives, as one comparable text: the number, kNoValue, or the failure's message.
QString outcome(const QString& text, double* value) {
    // An empty return means that a number was written to value. In the other cases value stays
    // untouched, and an exception that is not a FormatError passes through and fails the test.
    try {
        const std::optional<double> result = evaluate(text);
        if (!result) return kNoValue;
        *value = *result;
        return QString();
    } catch (const FormatError& e) {
        return e.message();
    }
}
}  // namespace

// One table drives nearly everything: a row gives a text, the expected outcome and the expected
// number, and evaluates() checks them together. Add a case with number() or fails() so that the
// three columns stay consistent.
class TestExpressionEvaluator : public QObject {
    Q_OBJECT

private slots:
    void evaluates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure");  // empty: a number; kNoValue: no value
        QTest::addColumn<double>("expected");

        auto number = [](const char* name, const QString& text, double value) {
            QTest::newRow(name) << text << QString() << value;
        };
        // The 0.0 only fills the column; evaluates() returns before comparing numbers when a
        // failure is expected.
        auto fails = [](const char* name, const QString& text, const QString& message) {
            QTest::newRow(name) << text << message << 0.0;
        };

        // Sums, spaces anywhere, the decimal comma.
        number("sum and difference", "150 + 25 - 10", 165);
        // Spaces are dropped even between digits, so this reads as 150+25-10.
        number("spaces everywhere", "  1 5 0+2 5 -1 0 ", 165);
        number("decimal comma", "3,5*2", 7);
        number("decimal point", "3.5*2", 7);
        number("comma and point mixed", "1,5+1.5", 3);
        number("trailing point", "1.+1", 2);
        number("leading point", ".5*4", 2);
        number("leading comma", ",5+,5", 1);
        number("one number", "42", 42);
        // Tabs and newlines are accepted only at the ends; the row "tab inside" shows one failing
        // in the middle.
        number("tab and newline at the ends are trimmed", "\t2+2\n", 4);

        // Precedence and left-to-right order.
        number("product before sum", "2+3*4", 14);
        number("product first", "2*3+4", 10);
        // Grouped from the right this would be 10-(2-3) = 11, and the quotients in the next row
        // would give 125 instead of 5.
        number("differences left to right", "10-2-3", 5);
        number("quotients left to right", "100/4/5", 5);
        number("mixed chain", "1+2*3-4/2+5*6/3-7", 1 + 6 - 2 + 10 - 7);
        number("division then product", "8/2*4", 16);
        number("product then division", "8*2/4", 4);
        number("difference after products", "2*3-4*5", -14);
        number("sum after quotient", "9/3+9/3", 6);

        // Signs.
        number("leading minus", "-5+3", -2);
        number("minus after a product", "5*-3", -15);
        // Directly after an operator, a minus is the sign of the next number: 5-(-3) = 8. Only one
        // such sign is allowed, so "5---3" fails.
        number("minus after a minus", "5--3", 8);
        number("minus after a quotient", "-8/-2", 4);
        number("minus after a plus", "5+-3", 2);
        // 0*-1 gives a negative zero in floating point; adding 0 turns it into an ordinary zero.
        number("negative zero sums to zero", "0*-1+0", 0);
        fails("three minus signs", "5---3", kInvalid);
        fails("lone minus", "-", kInvalid);
        fails("two leading minus signs", "--5", kInvalid);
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
        // Negative zero compares equal to zero, so the sign does not let the division through to
        // an infinity.
        fails("division by negative zero", "1/-0", kByZero);
        fails("division by zero with a point", "1/0.000", kByZero);
        fails("division by zero computed later", "5/0*3", kByZero);
        number("zero divided", "0/5", 0);
        number("quotient before difference", "1/1-1", 0);

        // Numbers that cannot be read.
        fails("two points", "1.2.3+1", kBadNumber);
        fails("lone point", ".", kBadNumber);
        fails("minus and point", "-.+1", kBadNumber);
        fails("two commas", "1,,2", kBadNumber);
        fails("point before an operator", "1+.", kBadNumber);

        // Characters the calculator does not know.
        fails("times sign", "2×3", kInvalid);
        fails("divide sign", "6÷3", kInvalid);
        fails("equals sign", "2+2=", kInvalid);
        fails("letters", "abc", kInvalid);
        // A general number parser would read this as 100000, so the letter has to be refused
        // before the digits are converted.
        fails("exponent", "1e5", kInvalid);
        fails("parentheses", "(1+2)*3", kInvalid);
        fails("percent", "50%", kInvalid);
        // The escape takes exactly four hex digits, so this is a 1, a no-break space and three
        // zeros. Unlike a plain space, it is not dropped.
        fails("no-break space inside", "1\u00A0000", kInvalid);
        fails("tab inside", "1\t+1", kInvalid);
        // This is the Arabic-Indic digit one: Unicode counts it as a digit, but only 0 to 9 are
        // accepted.
        fails("non-ASCII digit", "\u0661+1", kInvalid);

        // Nothing to calculate.
        QTest::newRow("empty") << QString() << kNoValue << 0.0;
        QTest::newRow("only spaces") << QStringLiteral("     ") << kNoValue << 0.0;
        QTest::newRow("only white space") << QStringLiteral(" \t\n ") << kNoValue << 0.0;

        // The ends of the double range: a result that is not finite is no result.
        const QString huge = QStringLiteral("1") + QString(400, u'0');
        const QString tiny = QStringLiteral("0.") + QString(400, u'0') + QStringLiteral("1");
        fails("number too large for a double", huge, kInvalid);
        fails("number too large, negative", "-" + huge + "+1", kInvalid);
        fails("product too large", QString(300, u'9') + "*" + QString(300, u'9'), kInvalid);
        fails("sum too large", "1" + QString(308, u'0') + "*9+1" + QString(308, u'0') + "*9", kInvalid);
        // Both operands are too large, and infinity minus infinity is not a number, so a test for
        // infinity alone would miss this case.
        fails("difference of infinities", huge + "-" + huge, kInvalid);
        // 1.7e308 stays just under the limit.
        number("largest magnitudes stay finite", "1" + QString(308, u'0') + "*1.7", 1.7e308);
        number("number too small reads as zero", tiny + "+2", 2);
        fails("dividing by a number too small", "1/" + tiny, kByZero);
        number("tiny product", "0.0000001*0.0000001", 1e-14);
        // 1e-301 divided by 1e300 would be 1e-601, which underflows to zero; that is a valid
        // result and not a failure.
        number("quotient smaller than any double is zero", "0." + QString(300, u'0') + "1/1" + QString(300, u'0'), 0);
        number("5,000 digits after the point", "0." + QString(5000, u'1') + "*9", 1);

        // Long texts: one pass and two small stacks, whatever the length.
        number("10,000 terms of a sum", chain(10000, "+"), 10000);
        // The number of negative factors is even, so the product is 1.
        number("10,000 terms of a product", chain(10000, "*", "-1"), 1);
        number("10,000 terms alternating precedence", chain(5000, "+", "2*3"), 30000);
        number("10,000 terms of differences", "20000" + QString("-1").repeated(9999), 10001);
        number("10,000 quotients", "1" + QString("/1").repeated(9999), 1);
        // Each term is 6; the first is added and the other 99,999 are subtracted.
        number("200,000 terms mixed", chain(100000, "-", "3*4/2"), 6 - 6 * 99999.0);
        // The division applies to the last 1 only, and the failure must still surface after the
        // whole sum has been read.
        fails("10,000 terms with the failure at the end", chain(10000, "+") + "/0", kByZero);
        fails("10,000 terms ending with an operator", chain(10000, "+") + "+", kInvalid);
    }
    void evaluates() {
        QFETCH(QString, text);
        QFETCH(QString, failure);
        QFETCH(double, expected);
        // Starts as not-a-number, so a successful outcome that never wrote a value fails the
        // isfinite check below.
        double value = std::nan("");
        QCOMPARE(outcome(text, &value), failure);
        if (!failure.isEmpty()) return;
        QVERIFY2(std::isfinite(value), qPrintable(QString::number(value)));
        // The tolerance is relative to the expected number and shrinks to nothing at zero, so zero
        // is compared directly. Elsewhere it scales, which keeps the check meaningful for 1e-14 as
        // well as for 1.7e308.
        if (expected == 0) {
            QCOMPARE(value, 0.0);
        } else {
            QVERIFY2(std::fabs(value - expected) <= std::fabs(expected) * 1e-12,
                     qPrintable(QString::number(value, 'g', 17) + " != " + QString::number(expected, 'g', 17)));
        }
    }

    // The failure is a Failure like the client's others, its display text the bare message.
    void failureReadsAsItsMessage() {
        try {
            (void)evaluate(QStringLiteral("1/0"));
            // QFAIL records the failure and returns instead of throwing, so the handler below
            // cannot swallow it.
            QFAIL("no failure");
        } catch (const Failure& e) {
            QCOMPARE(e.displayText(), kByZero);
        }
    }
};

QTEST_GUILESS_MAIN(TestExpressionEvaluator)
#include "tst_expression_evaluator.moc"
