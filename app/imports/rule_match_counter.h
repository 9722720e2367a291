// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/import_records.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>

class QTimer;

namespace mivelo {

class ApiClient;

// The live count of a rule being typed: how many of the person's lines it would match. Each change
// restarts a short wait (300 ms), so that one request goes out when the person pauses rather than
// one per key; an answer to a rule changed since is dropped, and one that comes back after the
// counter is gone touches nothing.
class RuleMatchCounter : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, NeedsText, Waiting, Counted, Failed };

    static constexpr std::chrono::milliseconds kPause{300};

    RuleMatchCounter(ApiClient& api, QObject* parent = nullptr);

    // The rule as it is now; counted after the pause. A rule without text is not counted.
    void setRule(const CategoryRule& rule);
    void setPause(std::chrono::milliseconds pause);

    State state() const { return state_; }
    int count() const { return count_; }
    // What the form shows under the rule: « 12 opérations correspondent », …
    QString text() const;

signals:
    void changed();

private:
    void send();
    QCoro::Task<> countNow(CategoryRule rule, quint64 generation);
    void setState(State state, int count = 0, QString failure = {});

    QPointer<ApiClient> api_;
    QTimer* pause_;
    CategoryRule rule_;
    quint64 generation_ = 0;
    State state_ = State::Idle;
    int count_ = 0;
    QString failure_;
};

}  // namespace mivelo
