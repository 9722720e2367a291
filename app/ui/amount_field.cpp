// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/amount_field.h"

#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace mivelo {

// Builds a line edit with a euro sign laid over its right end. The sign is a child label placed by
// a layout inside the field, so it never becomes part of the field's text.
QLineEdit* makeAmountField(const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QStringLiteral("amountField"));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setPlaceholderText(QStringLiteral("0,00"));
    auto* suffix = new QLabel(QStringLiteral("€"), field);
    suffix->setObjectName(QStringLiteral("amountSuffix"));
    // A click on the sign goes through to the field, which takes the focus as if the sign were not
    // there.
    suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
    suffix->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; border: none; background: transparent;")
            .arg(theme::onSurfaceVariant.name()));
    auto* inside = new QHBoxLayout(field);
    inside->setContentsMargins(0, 0, 16, 0);
    // The stretch takes the free width and pushes the sign to the right.
    inside->addStretch(1);
    inside->addWidget(suffix);
    field->setTextMargins(0, 0, suffix->sizeHint().width() + 8, 0);
    return field;
}

}  // namespace mivelo
