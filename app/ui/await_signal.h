// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <coroutine>

namespace mivelo::ui {

// Awaits one emission of a one-argument signal and yields its argument, or `fallback` when the
// sender is destroyed first (or is already gone): a dialog or sheet deleted while awaited never
// leaves its caller hanging. The caller is resumed from the event loop, never from inside the
// emitting object's code, so it may delete the sender at once.
template <typename Sender, typename Value>
class SignalOrDestroyed {
public:
    using Signal = void (Sender::*)(Value);

    SignalOrDestroyed(Sender* sender, Signal signal, std::decay_t<Value> fallback)
        : sender_(sender), signal_(signal), value_(std::move(fallback)) {}
    // Copyable only for the coroutine machinery, before it suspends (the connections are made then).

    bool await_ready() const noexcept { return sender_.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        handle_ = handle;
        Sender* sender = sender_.data();
        emitted_ = QObject::connect(sender, signal_, sender,
                                    [this](Value v) { finish(std::decay_t<Value>(v)); });
        destroyed_ = QObject::connect(sender, &QObject::destroyed, qApp,
                                      [this] { finish(std::decay_t<Value>(value_)); });
    }

    std::decay_t<Value> await_resume() { return std::move(value_); }

private:
    void finish(std::decay_t<Value> v) {
        if (done_) return;
        done_ = true;
        QObject::disconnect(emitted_);
        QObject::disconnect(destroyed_);
        value_ = std::move(v);
        const std::coroutine_handle<> handle = handle_;
        QMetaObject::invokeMethod(
            qApp, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    QPointer<Sender> sender_;
    Signal signal_;
    std::decay_t<Value> value_;
    std::coroutine_handle<> handle_;
    QMetaObject::Connection emitted_;
    QMetaObject::Connection destroyed_;
    bool done_ = false;
};

}  // namespace mivelo::ui
