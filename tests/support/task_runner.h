// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/common/errors.h"

#include <QCoroTask>
#include <QTest>
#include <QString>
#include <exception>
#include <optional>

namespace mivelo::test {

// Outcome of a task run to completion from a test: the value, or the failure it threw.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
    bool ok() const { return !failure; }
    QString failureText() const { return failure ? displayTextOf(failure) : QString(); }
    template <typename E>
    bool failedWith() const {
        if (!failure) return false;
        try {
            std::rethrow_exception(failure);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

struct Done {};

namespace detail {
template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        outcome.value = co_await task;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}
inline QCoro::Task<Outcome<Done>> captureVoid(QCoro::Task<> task) {
    Outcome<Done> outcome;
    try {
        co_await task;
        outcome.value = Done{};
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}
}  // namespace detail

// Runs the task on the event loop until it ends; a failure is captured, never rethrown,
// so a throwing task cannot hang the test.
template <typename T>
Outcome<T> run(QCoro::Task<T> task) {
    return QCoro::waitFor(detail::capture<T>(std::move(task)));
}
inline Outcome<Done> run(QCoro::Task<> task) {
    return QCoro::waitFor(detail::captureVoid(std::move(task)));
}

// The same for a task that may never end: waits at most `limitMs`, and gives nothing when the
// task is still running then (it is left to end, or to be dropped, with whatever it awaits).
template <typename T>
std::optional<Outcome<T>> runWithin(QCoro::Task<T> task, int limitMs) {
    QCoro::Task<Outcome<T>> captured = detail::capture<T>(std::move(task));
    if (!QTest::qWaitFor([&] { return captured.isReady(); }, limitMs)) return std::nullopt;
    return QCoro::waitFor(std::move(captured));
}
inline std::optional<Outcome<Done>> runWithin(QCoro::Task<> task, int limitMs) {
    QCoro::Task<Outcome<Done>> captured = detail::captureVoid(std::move(task));
    if (!QTest::qWaitFor([&] { return captured.isReady(); }, limitMs)) return std::nullopt;
    return QCoro::waitFor(std::move(captured));
}

}  // namespace mivelo::test
