// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to the calculator's evaluator. Besides crashes, hangs and sanitizer reports
// it checks what must hold for any input; a broken one aborts so that the fuzzer keeps the input:
// a failure carries one of the three messages, only a blank text has no value, and neither spaces around
// the text, spaces after each operator nor the choice of decimal comma or point change the outcome.
#include "app/calculator/expression_evaluator.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mivelo;

namespace {

void check(bool condition, const char* what, const QString& input) {
    if (condition) return;
    std::fprintf(stderr, "property broken: %s for input «%s»\n", what, input.toUtf8().constData());
    std::abort();
}

struct Outcome {
    bool failed = false;
    bool hasValue = false;
    Money value;
    QString message;
    bool operator==(const Outcome& o) const {
        if (failed != o.failed || hasValue != o.hasValue || message != o.message) return false;
        // Exact arithmetic: the same operations on the same numbers give the same cents.
        return !hasValue || value == o.value;
    }
};

Outcome outcomeOf(const QString& text) {
    Outcome outcome;
    try {
        const std::optional<Money> result = evaluate(text);
        outcome.hasValue = result.has_value();
        if (result) outcome.value = *result;
    } catch (const FormatError& e) {
        outcome.failed = true;
        outcome.message = e.message();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;  // long texts are covered by the tests; keep the runs quick
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const Outcome outcome = outcomeOf(text);
    if (outcome.failed) {
        check(outcome.message == u"Calcul invalide." || outcome.message == u"Nombre invalide." ||
                  outcome.message == u"Division par zéro.",
              "failure message is one of three", text);
    } else if (!outcome.hasValue) {
        check(text.trimmed().remove(u' ').isEmpty(), "no value only for a blank text", text);
    }

    check(outcomeOf(QStringLiteral("  ") + text + QStringLiteral(" ")) == outcome,
          "spaces around change nothing", text);
    QString spaced = text;
    for (const QChar op : {u'+', u'*', u'/'}) spaced.replace(op, QString(op) + u' ');
    check(outcomeOf(spaced) == outcome, "spaces after operators change nothing", text);
    QString points = text;
    points.replace(u',', u'.');
    check(outcomeOf(points) == outcome, "comma and point are the same", text);
    return 0;
}
