// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/category_suggester.h"

#include "app/api/api_client.h"
#include "app/imports/import_api.h"

#include <QTimer>

namespace mivelo {

// Each change of the line restarts a single-shot timer, and when it runs out ask() sends the line
// to the server through askNow(). generation_ ties an answer to the line it was asked for, so an
// answer is kept and emitted only while that line is the current one.
CategorySuggester::CategorySuggester(ApiClient& api, QObject* parent)
    : QObject(parent), api_(&api), pause_(new QTimer(this)) {
    pause_->setSingleShot(true);
    pause_->setInterval(kPause);
    connect(pause_, &QTimer::timeout, this, &CategorySuggester::ask);
}

void CategorySuggester::setPause(std::chrono::milliseconds pause) { pause_->setInterval(pause); }

void CategorySuggester::setLine(const QString& title, Money amount, bool isIncome) {
    const QString trimmed = title.trimmed();
    if (trimmed == title_ && amount == amount_ && isIncome == isIncome_) return;
    title_ = trimmed;
    amount_ = amount;
    isIncome_ = isIncome;
    // Raised before the blank test, so that clearing the title also drops an answer still on its
    // way.
    ++generation_;
    if (title_.isEmpty()) {
        pause_->stop();
        if (suggestion_) {
            suggestion_.reset();
            emit suggested(suggestion_);
        }
        return;
    }
    pause_->start();
}

void CategorySuggester::ask() {
    // The task runs on after this handle is gone.
    QCoro::Task<> asking = askNow(title_, amount_, isIncome_, generation_);  // catches its failures
}

QCoro::Task<> CategorySuggester::askNow(QString title, Money amount, bool isIncome,
                                        quint64 generation) {
    if (!api_) co_return;
    QPointer<CategorySuggester> self(this);
    std::optional<QString> answer;
    try {
        QCoro::Task<std::optional<QString>> asking =
            suggestCategory(*api_, std::move(title), amount, isIncome, this);
        answer = co_await asking;
    } catch (const std::exception& e) {
        // A proposal is a help, not a need: the person chooses as before.
        qWarning("suggestion: %s", e.what());
    }
    // `self` is tested first, since generation_ is a member: an answer asked for at 4 is dropped
    // once the line is at 5.
    if (!self || generation != generation_) co_return;
    suggestion_ = answer;
    emit suggested(suggestion_);
}

}  // namespace mivelo
