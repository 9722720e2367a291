#pragma once
// Driving widgets as a person would, for the widget tests.
#include "app/ui/message_bar.h"

#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace mivelo::test {

// The child of that name, or the test stops with a clear message.
template <typename T>
T* find(QWidget* root, const char* name) {
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qFatal("no widget named %s", name);
    return widget;
}

// Empties the field and types the text key by key; keys with no ASCII code arrive as text, as an
// input method would send them.
inline void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(field, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// What the window's message bar shows now.
inline QString barText(QWidget* any) {
    MessageBar* bar = MessageBar::existing(any);
    return bar ? bar->currentText() : QString();
}

// Saves the window to $MIVELO_SCREENSHOT_DIR/<name>.png when that variable is set.
inline void snapshot(QWidget* window, const QString& name) {
    if (!qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR")) return;
    QTest::qWait(400);  // let entrance animations settle
    window->grab().save(qEnvironmentVariable("MIVELO_SCREENSHOT_DIR") + "/" + name + ".png");
}

}  // namespace mivelo::test
