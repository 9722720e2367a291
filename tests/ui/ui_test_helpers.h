// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <memory>
#include <optional>

namespace mivelo::test {

// Starts a task and keeps its value where the test can read it once the task has ended, so that
// the test can click on what the task shows while it is waiting.
template <typename T>
struct Started {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    QCoro::Task<> driver;
    bool done() const { return value->has_value(); }
    const T& result() const { return **value; }
};

template <typename T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    T v = co_await task;
    *out = std::move(v);
}

template <typename T>
Started<T> start(QCoro::Task<T> task) {
    Started<T> s;
    s.driver = keepResult<T>(std::move(task), s.value);
    return s;
}

}  // namespace mivelo::test
