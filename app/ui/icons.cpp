// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace mivelo::icons {

namespace {

// Draws named icons as text, using the icon font when it can be found and ordinary characters
// otherwise. The font search runs on first need through ensureLoaded(), and its outcome is kept in
// one shared state that font(), glyph() and family() all consult, so text and font agree. Both
// direct painting and the QIcon engine end in the same paint() function. Until a GUI application
// exists the search is put off, and icons use the fallback characters.
constexpr auto kFileName = "MaterialIcons-Regular.ttf";

// An empty family with tried set means the search ran and failed.
struct FontState {
    bool tried = false;
    QString family;
};

// A function-local static is created on first call, so it doesn't depend on static initialisation
// order.
FontState& state() {
    static FontState s;
    return s;
}

// Backs the QIcon made by icon(): it holds only a name and a colour and draws the glyph afresh for
// each request, with no stored bitmap to stretch.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(QString name, QColor colour)
        : name_(std::move(name)), colour_(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor c = colour_;
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.38);
        // Qualified because this class's own paint() hides the namespace function.
        icons::paint(*painter, QRectF(rect), name_, c);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // With a ratio of 1.0 the size is taken as it is, in pixels.
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& deviceSize, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // Qt 6.4 asks for the size in device pixels: the glyph is drawn at that size, then tagged
        // with the ratio, so it stays sharp on every screen.
        QPixmap pm(deviceSize);
        // A new pixmap's content is undefined, so it is cleared before the glyph goes on top.
        pm.fill(Qt::transparent);
        // Set before the painter opens, so that the painter works in logical units: 48 device
        // pixels at scale 2 give a 24-unit rectangle below.
        pm.setDevicePixelRatio(scale);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), deviceSize / scale), mode, state);
        return pm;
    }

    // A glyph has no native size, so whatever size is asked for can be met.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new GlyphIconEngine(name_, colour_); }
    QString key() const override { return QStringLiteral("mivelo-glyph"); }

private:
    QString name_;
    QColor colour_;
};

}  // namespace

QStringList fontCandidates() {
    QStringList paths;
    // Without an application object the directory would be empty, and the paths would wrongly
    // start at the file system root.
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        paths << dir + QStringLiteral("/fonts/") + QLatin1String(kFileName)
              << dir + QLatin1Char('/') + QLatin1String(kFileName);
    }
#ifndef Q_OS_WIN
    paths << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/") +
                 QLatin1String(kFileName)
          << QStringLiteral("/usr/local/share/fonts/") + QLatin1String(kFileName);
#endif
    return paths;
}

bool ensureLoaded() {
    FontState& s = state();
    // After a real attempt the answer is final: a font file added later is not noticed in this
    // run.
    if (s.tried) return !s.family.isEmpty();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;  // no font database yet
    // Set only past the check above, so a call made too early doesn't use up the single attempt.
    s.tried = true;
    for (const QString& path : fontCandidates()) {
        if (!QFile::exists(path)) continue;
        const int id = QFontDatabase::addApplicationFont(path);
        // A file that exists but can't be loaded as a font yields -1; the next candidate is tried.
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            s.family = families.first();
            return true;
        }
    }
    // Installed for the whole system (and so known to the font database) but not at a known path.
    for (const QString& known :
         {QStringLiteral("Material Icons"), QStringLiteral("MaterialIcons")}) {
        if (QFontDatabase::families().contains(known)) {
            s.family = known;
            return true;
        }
    }
    qWarning(
        "Police d’icônes introuvable : les icônes sont remplacées par des caractères simples.");
    return false;
}

bool available() { return ensureLoaded(); }

QString family() {
    // Triggers the search first, so that a first caller doesn't get an empty name for a font that
    // is there.
    ensureLoaded();
    return state().family;
}

QString fallbackGlyph(const QString& name) {
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("visibility"), QStringLiteral("◉")},
        {QStringLiteral("visibility_off"), QStringLiteral("◎")},
        {QStringLiteral("refresh"), QStringLiteral("↻")},
        {QStringLiteral("logout"), QStringLiteral("⇥")},
        {QStringLiteral("close"), QStringLiteral("×")},
        {QStringLiteral("check"), QStringLiteral("✓")},
        {QStringLiteral("add"), QStringLiteral("+")},
        {QStringLiteral("remove"), QStringLiteral("−")},
        {QStringLiteral("arrow_upward"), QStringLiteral("↑")},
        {QStringLiteral("arrow_downward"), QStringLiteral("↓")},
        {QStringLiteral("arrow_back"), QStringLiteral("←")},
        {QStringLiteral("arrow_forward"), QStringLiteral("→")},
        {QStringLiteral("chevron_right"), QStringLiteral("›")},
        {QStringLiteral("chevron_left"), QStringLiteral("‹")},
        {QStringLiteral("expand_more"), QStringLiteral("⌄")},
        {QStringLiteral("more_vert"), QStringLiteral("⋮")},
        {QStringLiteral("email"), QStringLiteral("@")},
        {QStringLiteral("mail"), QStringLiteral("@")},
        {QStringLiteral("calculate"), QStringLiteral("±")},
        {QStringLiteral("calendar_today"), QStringLiteral("▦")},
        {QStringLiteral("info"), QStringLiteral("ⓘ")},
        {QStringLiteral("error"), QStringLiteral("!")},
        {QStringLiteral("warning"), QStringLiteral("⚠")},
        {QStringLiteral("delete"), QStringLiteral("✕")},
        {QStringLiteral("edit"), QStringLiteral("✎")},
        {QStringLiteral("lock"), QStringLiteral("■")},
        {QStringLiteral("lock_outline"), QStringLiteral("□")},
        {QStringLiteral("account_balance_wallet"), QStringLiteral("▣")},
        {QStringLiteral("download"), QStringLiteral("⤓")},
        {QStringLiteral("content_copy"), QStringLiteral("⧉")},
    };
    return glyphs.value(name, QStringLiteral("•"));
}

// The icon font's ligatures turn the whole name into one symbol; any other font would spell it
// out, hence the switch.
QString glyph(const QString& name) { return available() ? name : fallbackGlyph(name); }

QFont font(qreal pixelSize) {
    QFont f;
    if (available()) {
        f = QFont(state().family);
        f.setStyleStrategy(QFont::PreferAntialias);
        f.setHintingPreference(QFont::PreferNoHinting);
    }
    // Qt rejects pixel sizes of zero or less, so a request such as 0.4, which rounds to 0, becomes
    // 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    return f;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour) {
    // The shorter side sets the size: a 40 by 24 rectangle gives a 24-pixel icon font, or 19
    // pixels (24 × 0.8, rounded) for a fallback character.
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0) return;
    // The caller's font, pen and render hints come back unchanged at restore().
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The fallback glyphs are ordinary characters, smaller in their em box than the icons.
    painter.setFont(font(available() ? side : side * 0.8));
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, glyph(name));
    painter.restore();
}

QIcon icon(const QString& name, const QColor& colour) {
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(name, colour));
}

}  // namespace mivelo::icons
