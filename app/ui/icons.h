// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

// Material icons drawn from the icon font by ligature name ("visibility", "refresh", "logout", …).
// The font is loaded once, from a "fonts" folder beside the executable or from the system's font
// folders; without it every icon falls back to a plain text glyph, so nothing breaks.
namespace mivelo::icons {

// Loads the icon font once; true when it is available. Safe to call many times.
bool ensureLoaded();
bool available();
// Family name of the loaded icon font (empty when it is missing).
QString family();

// Where the font file is looked for, in order.
QStringList fontCandidates();

// The text to draw for an icon: the ligature name with the icon font, else a text glyph.
QString glyph(const QString& name);
// The plain text glyph used for an icon when the icon font is missing ("•" for unknown names).
QString fallbackGlyph(const QString& name);
// The font to draw glyph(name) with, at the given size in logical pixels.
QFont font(qreal pixelSize);

// Draws the icon centred in the rectangle, as large as its smaller side.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);

// An icon drawn at whatever size and device pixel ratio it is asked for, so it stays crisp on
// high-density screens. Disabled mode uses the colour at 38 % opacity.
QIcon icon(const QString& name, const QColor& colour);

}  // namespace mivelo::icons
