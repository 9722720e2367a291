// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QLabel>

namespace mivelo {

// The red line under a form that holds its current error; hidden while there is none.
class FormError : public QLabel {
    Q_OBJECT
public:
    explicit FormError(QWidget* parent = nullptr);

    // An empty text clears the error and hides the line.
    void setError(const QString& text);
    void clear() { setError(QString()); }
    bool hasError() const { return !text().isEmpty(); }
};

}  // namespace mivelo
