// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>

namespace mivelo {

// Whether a widget is still whole, for its coroutines to check after each wait. A QPointer to a
// widget reads as set until ~QObject, after the widget's own members and children are gone: a wait
// that ends while they go (a child deleted, a request aborted) must not resume on what is left. A
// member flag is cleared as the widget's own destructor runs, before any of that.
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
