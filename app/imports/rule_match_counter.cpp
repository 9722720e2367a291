// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/rule_match_counter.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/imports/import_api.h"

#include <QTimer>

namespace mivelo {

// Turns a rule being typed into one count request per pause, and the answer into a sentence for
// the form. setRule() keeps the rule and restarts the timer, send() hands both rule and generation
// to countNow(), and setState() stores the result and emits changed(). The generation ties an
// answer to the rule it was asked for.
RuleMatchCounter::RuleMatchCounter(ApiClient& api, QObject* parent)
    : QObject(parent), api_(&api), pause_(new QTimer(this)) {
    pause_->setSingleShot(true);
    pause_->setInterval(kPause);
    connect(pause_, &QTimer::timeout, this, &RuleMatchCounter::send);
}

void RuleMatchCounter::setPause(std::chrono::milliseconds pause) { pause_->setInterval(pause); }

void RuleMatchCounter::setRule(const CategoryRule& rule) {
    rule_ = rule;
    ++generation_;  // whatever is on its way now answers for an older rule
    if (rule.text.trimmed().isEmpty()) {
        // Ends the wait begun for an earlier text, or send() would still go out with the blank
        // rule.
        pause_->stop();
        setState(State::NeedsText);
        return;
    }
    setState(State::Waiting);
    pause_->start();
}

void RuleMatchCounter::send() {
    QCoro::Task<> counting = countNow(rule_, generation_);  // runs on; catches its failures
}

QCoro::Task<> RuleMatchCounter::countNow(CategoryRule rule, quint64 generation) {
    if (!api_) co_return;
    QPointer<RuleMatchCounter> self(this);
    std::optional<int> counted;
    QString failure;
    try {
        // Tied to the counter: when it goes, the request goes with it.
        QCoro::Task<int> counting = countRuleMatches(*api_, std::move(rule), this);
        counted = co_await counting;
    } catch (const std::exception& e) {
        failure = userFacingText(displayTextOf(e), QStringLiteral("Le serveur n’a pas répondu."));
    }
    // self is tested first, since generation_ cannot be read once the counter is gone. If a
    // request left at generation 1 and the rule was edited once since, 1 != 2 and its answer is
    // dropped.
    if (!self || generation != generation_) co_return;
    if (counted)
        setState(State::Counted, *counted);
    else
        setState(State::Failed, 0, failure);
}

// Arguments left out reset the earlier count and failure. The signal comes last so that listeners
// read a complete state.
void RuleMatchCounter::setState(State state, int count, QString failure) {
    state_ = state;
    count_ = count;
    failure_ = std::move(failure);
    emit changed();
}

QString RuleMatchCounter::text() const {
    switch (state_) {
        case State::Idle:
            return {};
        case State::NeedsText:
            return QStringLiteral("Saisissez un texte pour voir les opérations concernées.");
        case State::Waiting:
            return QStringLiteral("Recherche des opérations concernées…");
        case State::Counted:
            if (count_ == 0) return QStringLiteral("Aucune opération existante ne correspond.");
            if (count_ == 1) return QStringLiteral("1 opération existante correspond.");
            return QStringLiteral("%1 opérations existantes correspondent.").arg(count_);
        case State::Failed:
            return QStringLiteral("Impossible de compter les opérations : ") + failure_;
    }
    return {};
}

}  // namespace mivelo
