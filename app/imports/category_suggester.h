// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/money.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>

class QTimer;

namespace mivelo {

class ApiClient;

// The category proposed while a person types a line's title: after a short pause in the typing,
// the server is asked what it would choose (a rule, else what the person chose before for the same
// label). An answer for a title changed since is dropped; one that comes back after the suggester is
// gone touches nothing.
class CategorySuggester : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPause{300};

    explicit CategorySuggester(ApiClient& api, QObject* parent = nullptr);

    // The line as typed now; asked about after the pause. A blank title asks nothing.
    void setLine(const QString& title, Money amount, bool isIncome);
    void setPause(std::chrono::milliseconds pause);
    const std::optional<QString>& suggestion() const { return suggestion_; }

signals:
    // The server's proposal for the title typed last (none when it has none, or could not say).
    void suggested(const std::optional<QString>& category);

private:
    void ask();
    QCoro::Task<> askNow(QString title, Money amount, bool isIncome, quint64 generation);

    QPointer<ApiClient> api_;
    QTimer* pause_;
    QString title_;
    Money amount_;
    bool isIncome_ = false;
    quint64 generation_ = 0;
    std::optional<QString> suggestion_;
};

}  // namespace mivelo
