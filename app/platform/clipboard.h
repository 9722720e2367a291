// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <memory>

namespace mivelo {

// The system clipboard, plain text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

// QClipboard of the running QGuiApplication.
std::unique_ptr<Clipboard> makeSystemClipboard();

namespace platform {
// The process-wide clipboard: the system one until something else is installed (tests).
Clipboard& clipboard();
void setClipboard(std::unique_ptr<Clipboard> clipboard);
}  // namespace platform

}  // namespace mivelo
