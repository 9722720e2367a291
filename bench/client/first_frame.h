// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the start-up bench's children: the process ends as soon as a window of it has been painted
// once, without tearing anything down, so that its run time is its start to its first frame.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace mivelo::bench {

class FirstFrameExit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            painted_ = true;
            // After this paint has been delivered and flushed: the next turn of the event loop.
            QTimer::singleShot(0, [] {
                std::fflush(nullptr);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool painted_ = false;
};

inline void exitAtFirstFrame(QApplication& app) {
    app.installEventFilter(new FirstFrameExit(&app));
}

}  // namespace mivelo::bench
