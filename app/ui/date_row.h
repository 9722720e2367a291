// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;

namespace mivelo {

// The date line of a sheet: a calendar icon, a bold title, the date, a chevron. Drawn like a
// field, it runs its action (opening a date picker) on a click, Enter or Space.
class DateRow : public QWidget {
    Q_OBJECT
public:
    DateRow(const QString& title, std::function<void()> onActivate, QWidget* parent = nullptr);

    void setDateText(const QString& text);
    QString dateText() const;
    // A widget of the row's own (a clear button, say), placed before the chevron.
    void addTrailingWidget(QWidget* widget);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void()> onActivate_;
    QLabel* date_;
    QHBoxLayout* row_;
};

}  // namespace mivelo
