// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace mivelo {

namespace {

// Keeps one clipboard for the whole process in a static slot: platform::clipboard() fills it with
// this QClipboard wrapper on first use, unless setClipboard() has installed another.
class SystemClipboard : public Clipboard {
public:
    void setText(const QString& text) override {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    }
    QString text() const override {
        return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    }
};

std::unique_ptr<Clipboard>& clipboardSlot() {
    static std::unique_ptr<Clipboard> clipboard;
    return clipboard;
}

}  // namespace

std::unique_ptr<Clipboard> makeSystemClipboard() { return std::make_unique<SystemClipboard>(); }

namespace platform {

Clipboard& clipboard() {
    auto& slot = clipboardSlot();
    if (!slot) slot = makeSystemClipboard();
    return *slot;
}

// Destroys the previous clipboard, so references obtained earlier from clipboard() must not be
// used afterwards. After a null pointer, the next clipboard() call creates the system one.
void setClipboard(std::unique_ptr<Clipboard> clipboard) { clipboardSlot() = std::move(clipboard); }

}  // namespace platform

}  // namespace mivelo
