// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Layout helpers shared by the screens and sheets: a card centred in a scrollable page, and a
// field with its label above it. Header-only; included by screen files only.
#include "app/ui/card.h"
#include "app/ui/theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mivelo::form {

// Puts the card, at most maxWidth wide, in the middle of `page`, scrolling when the window is small.
inline void centreCard(QWidget* page, Card* card, int maxWidth) {
    page->setObjectName(QStringLiteral("screen"));
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 32, 24, 32);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    card->setMaximumWidth(maxWidth);
    card->setMinimumWidth(qMin(maxWidth, 320));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    row->addWidget(card, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

// A small label above the field; the label names the field for screen readers too. `captionOut`
// receives the label, for a field whose caption changes later.
inline QWidget* labelled(const QString& label, QWidget* field, QWidget* parent,
                         QLabel** captionOut = nullptr) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* caption = new QLabel(label, box);
    caption->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(theme::onSurfaceVariant.name()));
    caption->setBuddy(field);
    field->setAccessibleName(label);
    layout->addWidget(caption);
    layout->addWidget(field);
    if (captionOut) *captionOut = caption;
    return box;
}

inline QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 700; color: %1;")
                             .arg(theme::onSurface.name()));
    return label;
}

inline QLabel* subtitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));
    return label;
}

}  // namespace mivelo::form
