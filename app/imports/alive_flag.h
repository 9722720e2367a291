// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>

namespace mivelo {

// Whether a widget is still whole, for its coroutines to check after each wait. A QPointer to a
// widget is not enough: a widget announces its destruction from ~QWidget, once its own members are
// gone but before its QPointers are cleared, and a wait that ends when an object goes (a dialog
// opened over it, deleted with it) resumes its caller right then. A member flag is cleared before
// that. (Server requests tied to a widget no longer resume there: their abort is queued.)
class AliveFlag {
public:
    AliveFlag() = default;
    AliveFlag(const AliveFlag&) = delete;
    AliveFlag& operator=(const AliveFlag&) = delete;
    ~AliveFlag() { *alive_ = false; }

    // Held by a coroutine across its waits; reads false once the widget is being destroyed.
    std::shared_ptr<const bool> watch() const { return alive_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivelo
