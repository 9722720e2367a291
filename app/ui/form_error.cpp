// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/form_error.h"

#include "app/ui/theme.h"

namespace mivelo {

// Shows a form's current error as centred, wrapping red text; the label starts hidden, and its
// visibility then follows whether the text is empty.
FormError::FormError(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("formError"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    // Markup characters inside a message stay literal.
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(theme::error.name()));
    hide();
}

void FormError::setError(const QString& text) {
    setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
}

}  // namespace mivelo
