// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QCoroTask>
#include <memory>
#include <optional>

namespace mivelo {

// Encrypted key-value store private to the user. Operations fail by throwing PlatformError with a
// French description.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // Deletes every key the application stored.
    virtual QCoro::Task<> removeAll() = 0;
};

}  // namespace mivelo
