// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/theme.h"

#include "app/ui/icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace mivelo::theme {

namespace {

// Gives the application its look in two layers: a palette on the Fusion style, and a style sheet
// made from a template whose @keys are replaced by the theme's colours and sizes. apply() installs
// both for the whole application. Afterwards setButtonVariant() and setTextRole() only set a
// property that the sheet's selectors match, then have the widget styled again. A colour with
// transparency enters the sheet through rgba(), since QColor::name() gives #RRGGBB and drops
// alpha.
QString rgba(const QColor& c, qreal alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha, 0, 'f', 2);
}

// Property selectors are matched when a widget is polished, and setting a property later does not
// repeat that. Without this round trip the widget would keep the look of its previous variant or
// role.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace

// Works on its own copy, so shared theme colours stay unchanged. The alpha, from 0 to 1, replaces
// the one the colour had and is not multiplied with it.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

void setButtonVariant(QWidget* button, ButtonVariant variant) {
    // Indexed by the enumerator's value, so the names must follow the order of ButtonVariant and
    // cover all of it: a value past the end would read outside the array. "filled" has no rule of
    // its own in the sheet and takes the plain QPushButton look.
    static const char* names[] = {"filled", "tonal", "outlined", "text", "danger"};
    button->setProperty(kVariantProperty, QString::fromLatin1(names[static_cast<int>(variant)]));
    repolish(button);
}

void setTextRole(QWidget* label, TextRole role) {
    // Bound to the order of TextRole in the same way. The matching rules are written for QLabel,
    // so the role changes nothing on other kinds of widget.
    static const char* names[] = {"display", "headline", "title", "body", "secondary", "caption"};
    label->setProperty("textRole", QString::fromLatin1(names[static_cast<int>(role)]));
    repolish(label);
}

// Rule order matters where selectors weigh the same, because the later one wins. For fields,
// :focus follows :hover, so a focused field under the pointer keeps its primary border, and the
// invalid rule follows both, so the error border stays during typing. Border and padding must keep
// their sum when a state changes: a field has 1 + 10 px above its text at rest and 2 + 9 with
// focus, and an outlined button 1 + 23 and 2 + 22 at its sides.
QString styleSheet() {
    // Focus rings: a 2 px primary outline on fields, a dark ring on filled buttons, a tint on the
    // others, so that keyboard users always see where they are. Paddings shrink by the ring's
    // extra pixel so that nothing moves when the focus arrives.
    QString css = QStringLiteral(R"(
QMainWindow, QStackedWidget, QWidget#screen { background: @background; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QDateEdit, QSpinBox, QDoubleSpinBox {
    background: #FFFFFF; color: @onSurface; border: 1px solid @outline; border-radius: @fieldRadiuspx;
    padding: 10px 12px; selection-background-color: @primary; selection-color: @onPrimary;
    min-height: 24px;
}
QLineEdit:hover, QComboBox:hover, QDateEdit:hover, QSpinBox:hover, QDoubleSpinBox:hover { border-color: @onSurface; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QDateEdit:focus,
QSpinBox:focus, QDoubleSpinBox:focus { border: 2px solid @primary; padding: 9px 11px; }
QLineEdit:disabled, QComboBox:disabled, QDateEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled {
    color: @disabledText; border-color: @outlineVariant; background: #FAFBF8;
}
QLineEdit[invalid="true"] { border: 2px solid @error; padding: 9px 11px; }

QPushButton {
    background: @primary; color: @onPrimary; border: 2px solid transparent; border-radius: 22px;
    padding: 0px 22px; min-height: @buttonHeightpx; font-weight: 600;
}
QPushButton:hover { background: #0B7D28; }
QPushButton:pressed { background: #005313; }
QPushButton:focus { border-color: @primaryContainer; }
QPushButton:disabled { background: @disabledFill; color: @disabledText; border-color: transparent; }

QPushButton[variant="tonal"] { background: @secondaryContainer; color: @onSecondaryContainer; }
QPushButton[variant="tonal"]:hover { background: #C9DEC2; }
QPushButton[variant="tonal"]:pressed { background: #BCD4B5; }
QPushButton[variant="tonal"]:focus { border-color: @primary; }

QPushButton[variant="outlined"] { background: transparent; color: @primary; border: 1px solid @outline; padding: 1px 23px; }
QPushButton[variant="outlined"]:hover { background: @primaryTint08; }
QPushButton[variant="outlined"]:pressed { background: @primaryTint12; }
QPushButton[variant="outlined"]:focus { border: 2px solid @primary; padding: 0px 22px; }
QPushButton[variant="outlined"]:disabled { background: transparent; border: 1px solid @outlineVariant; color: @disabledText; }

QPushButton[variant="text"], QPushButton[flat="true"] {
    background: transparent; color: @primary; padding: 0px 10px; border: 2px solid transparent;
    min-height: @buttonHeightpx; border-radius: 22px;
}
QPushButton[variant="text"]:hover, QPushButton[flat="true"]:hover { background: @primaryTint08; }
QPushButton[variant="text"]:pressed, QPushButton[flat="true"]:pressed { background: @primaryTint12; }
QPushButton[variant="text"]:focus, QPushButton[flat="true"]:focus { background: @primaryTint12; border-color: transparent; }
QPushButton[variant="text"]:disabled, QPushButton[flat="true"]:disabled { background: transparent; color: @disabledText; }

QPushButton[variant="danger"] { background: @error; color: #FFFFFF; }
QPushButton[variant="danger"]:hover { background: #A01515; }
QPushButton[variant="danger"]:pressed { background: #8C1010; }
QPushButton[variant="danger"]:focus { border-color: #410002; }

QToolButton[variant="icon"] { background: transparent; border: none; border-radius: 20px; padding: 0px; }
QToolButton[variant="icon"]:hover { background: @onSurfaceTint08; }
QToolButton[variant="icon"]:pressed { background: @onSurfaceTint12; }
QToolButton[variant="icon"]:focus { background: @primaryTint12; }

QLabel { color: @onSurface; background: transparent; }
QLabel[textRole="display"] { font-size: 24pt; font-weight: 700; color: @onSurface; }
QLabel[textRole="headline"] { font-size: 17pt; font-weight: 700; color: @onSurface; }
QLabel[textRole="title"] { font-size: 12.5pt; font-weight: 600; color: @onSurface; }
QLabel[textRole="body"] { color: @onSurface; }
QLabel[textRole="secondary"] { color: @onSurfaceVariant; }
QLabel[textRole="caption"] { font-size: 9pt; color: @onSurfaceVariant; }

QScrollArea, QScrollArea > QWidget > QWidget#scrollBody { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @outlineVariant; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: @outline; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }

QToolTip { background: @onSurface; color: #FFFFFF; border: none; padding: 4px 8px; border-radius: 4px; }
)");
    // Longer keys first where one key starts another ("@primaryContainer" before "@primary").
    const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("@primaryContainer"), primaryContainer.name()},
        {QStringLiteral("@background"), background.name()},
        {QStringLiteral("@onSurfaceVariant"), onSurfaceVariant.name()},
        {QStringLiteral("@onSurfaceTint08"), rgba(onSurface, 0.08)},
        {QStringLiteral("@onSurfaceTint12"), rgba(onSurface, 0.12)},
        {QStringLiteral("@onSurface"), onSurface.name()},
        {QStringLiteral("@outlineVariant"), outlineVariant.name()},
        {QStringLiteral("@outline"), outline.name()},
        {QStringLiteral("@fieldRadius"), QString::number(fieldRadius)},
        {QStringLiteral("@buttonHeight"),
         QString::number(buttonHeight - 4)},  // plus the 2 px ring on each side
        {QStringLiteral("@onPrimaryContainer"), onPrimaryContainer.name()},
        {QStringLiteral("@onPrimary"), onPrimary.name()},
        {QStringLiteral("@primaryTint08"), rgba(primary, 0.08)},
        {QStringLiteral("@primaryTint12"), rgba(primary, 0.12)},
        {QStringLiteral("@primary"), primary.name()},
        {QStringLiteral("@onSecondaryContainer"), onSecondaryContainer.name()},
        {QStringLiteral("@secondaryContainer"), secondaryContainer.name()},
        {QStringLiteral("@error"), error.name()},
        {QStringLiteral("@disabledFill"), rgba(onSurface, 0.12)},
        {QStringLiteral("@disabledText"), rgba(onSurface, 0.38)},
    };
    // Each pass replaces a key throughout the text. If "@primary" ran before "@primaryContainer",
    // the latter would become a colour followed by "Container", which is no valid value.
    // "@onPrimary" is not at risk from "@primary", as the @ has to match too. A key used in the
    // template but absent from the list would stay in the sheet as it is.
    for (const auto& [key, value] : values) css.replace(key, value);
    return css;
}

void apply(QApplication& app) {
    // The style comes before the palette because a change of style can reset the palette. The
    // application takes ownership of the style object.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
    // Setting a role without naming a group fills the active, inactive and disabled groups alike.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, onSurface);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, background);
    palette.setColor(QPalette::Text, onSurface);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, onSurface);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::HighlightedText, onPrimary);
    palette.setColor(QPalette::Link, primary);
    palette.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    palette.setColor(QPalette::ToolTipBase, onSurface);
    palette.setColor(QPalette::ToolTipText, onPrimary);
    // These have to follow the general colours above, which would otherwise overwrite the disabled
    // group. The text keeps its hue at 38 % opacity, the same strength as @disabledText in the
    // sheet.
    palette.setColor(QPalette::Disabled, QPalette::Text, withAlpha(onSurface, 0.38));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(onSurface, 0.38));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(onSurface, 0.38));
    app.setPalette(palette);

#ifndef Q_OS_WIN
    // Windows keeps its own UI face; elsewhere Inter when the system has it.
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        QFont font(QStringLiteral("Inter"));
        // This is the size for text whose rule names none, such as the body role; roles with their
        // own size, like caption at 9pt, do not follow it.
        font.setPointSizeF(10.5);
        app.setFont(font);
    }
#endif
    icons::ensureLoaded();
    // Set on the application, the sheet also reaches windows and dialogs created later, so they
    // need no styling call of their own.
    app.setStyleSheet(styleSheet());
}

}  // namespace mivelo::theme
