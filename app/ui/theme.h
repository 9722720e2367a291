// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QString>

class QApplication;
class QWidget;

namespace mivelo::theme {

// Colours of the light scheme generated from the green seed #4CAF50.
inline const QColor seed{0x4C, 0xAF, 0x50};
inline const QColor primary{0x00, 0x6E, 0x1C};
inline const QColor onPrimary{0xFF, 0xFF, 0xFF};
inline const QColor primaryContainer{0x94, 0xF9, 0x90};
inline const QColor onPrimaryContainer{0x00, 0x22, 0x04};
inline const QColor secondaryContainer{0xD5, 0xE8, 0xCF};
inline const QColor onSecondaryContainer{0x10, 0x1F, 0x10};
inline const QColor background{0xF7, 0xF9, 0xF5};
inline const QColor surface{0xFF, 0xFF, 0xFF};
inline const QColor onSurface{0x1A, 0x1C, 0x19};
inline const QColor onSurfaceVariant{0x42, 0x49, 0x40};
inline const QColor outline{0x72, 0x79, 0x6F};
inline const QColor outlineVariant{0xC2, 0xC9, 0xBD};
inline const QColor error{0xBA, 0x1A, 0x1A};
inline const QColor errorContainer{0xFF, 0xDA, 0xD6};
// Message bars and the dim behind modal sheets and dialogs.
inline const QColor inverseSurface{0x2F, 0x31, 0x2D};
inline const QColor inverseOnSurface{0xF0, 0xF1, 0xEB};
inline const QColor inversePrimary{0x78, 0xDC, 0x77};
inline const QColor scrim{0x00, 0x00, 0x00};
// The hairline around cards: lighter than outlineVariant so that white cards stay calm on the background.
inline const QColor cardBorder{0xE0, 0xE5, 0xDC};
// A budget's bar: well within it, close to its end (80 % spent), beyond it; and the bar's track.
inline const QColor budgetOnTrack{0x43, 0xA0, 0x47};
inline const QColor budgetNearLimit{0xFB, 0x8C, 0x00};
inline const QColor budgetOverspent{0xE5, 0x39, 0x35};
inline const QColor budgetTrack{0xEC, 0xEE, 0xEA};

// Sizes in logical pixels: Qt maps them to device pixels, so they hold on every screen density.
inline constexpr int fieldRadius = 12;
inline constexpr int cardRadius = 20;
inline constexpr int dialogRadius = 28;
inline constexpr int sheetRadius = 28;
inline constexpr int buttonHeight = 44;

// Variants of QPushButton picked by the style sheet (property "variant").
inline constexpr const char* kVariantProperty = "variant";
enum class ButtonVariant { Filled, Tonal, Outlined, Text, Danger };
void setButtonVariant(QWidget* button, ButtonVariant variant);

// Text roles of QLabel picked by the style sheet (property "textRole").
enum class TextRole { Display, Headline, Title, Body, Secondary, Caption };
void setTextRole(QWidget* label, TextRole role);

// Colour with the given opacity (0..1), for hover and pressed tints.
QColor withAlpha(QColor colour, qreal alpha);

// The application style sheet (exposed for tests and for windows made before apply()).
QString styleSheet();

// Palette, text font, icon font and style sheet of the whole application.
void apply(QApplication& app);

}  // namespace mivelo::theme
