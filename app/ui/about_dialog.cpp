// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/about_dialog.h"

#include "app/ui/dialog_helper.h"
#include "app/ui/theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

// The licence's text is carried by the program (about.qrc); a resource of a static library must be
// registered by hand, outside any namespace.
static void registerAboutResources() { Q_INIT_RESOURCE(about); }

namespace mivelo {

namespace {

// Adjacent literals join without a break, so each piece must end with its own space. paragraph()
// wraps the result to the label's width.
const QString kNotice = QStringLiteral(
    "Mivelo est un logiciel libre : vous pouvez le redistribuer et le modifier selon les termes de "
    "la Licence publique générale GNU, version 3 ou (à votre choix) toute version ultérieure, "
    "telle que publiée par la Free Software Foundation.");
const QString kWarranty = QStringLiteral(
    "Mivelo est distribué dans l’espoir qu’il sera utile, mais SANS AUCUNE GARANTIE, sans même la "
    "garantie implicite de QUALITÉ MARCHANDE ou d’ADÉQUATION À UN USAGE PARTICULIER. Pour plus de "
    "détails, voyez le texte de la licence.");

// Word wrap makes the label's height depend on its width, which is why sizeHint() asks for the
// height at the width it has chosen. `name` becomes the object name and is read as Latin-1.
QLabel* paragraph(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // Keeps QLabel from guessing at rich text: a '<' in the version is shown as it stands.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

AboutDialog::AboutDialog(const QString& version, std::function<void()> openWebsite, QWidget* parent)
    : ModalDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setTitle(QStringLiteral("À propos de Mivelo"));

    auto* name = paragraph(QStringLiteral("Mivelo, version ") + version, "aboutVersion", this);
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    body()->addWidget(name);
    auto* notice = paragraph(kNotice, "aboutLicenceNotice", this);
    theme::setTextRole(notice, theme::TextRole::Secondary);
    body()->addWidget(notice);
    auto* warranty = paragraph(kWarranty, "aboutWarranty", this);
    theme::setTextRole(warranty, theme::TextRole::Secondary);
    body()->addWidget(warranty);

    licenceButton_ = addAction(QStringLiteral("Voir la licence"), ActionStyle::Text);
    licenceButton_->setObjectName(QStringLiteral("licenceButton"));
    websiteButton_ = addAction(QStringLiteral("Site web"), ActionStyle::Text);
    websiteButton_->setObjectName(QStringLiteral("websiteButton"));
    closeButton_ = addAction(QStringLiteral("Fermer"), ActionStyle::Filled);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    connect(licenceButton_, &QPushButton::clicked, this, &AboutDialog::showLicence);
    // The callback may be empty; the click then does nothing. It is moved into the connection and
    // lives as long as that does.
    connect(websiteButton_, &QPushButton::clicked, this, [open = std::move(openWebsite)] {
        if (open) open();
    });
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
    // The keyboard starts on « Fermer », not on the first button added.
    setInitialFocus(closeButton_);
}

QSize AboutDialog::sizeHint() const {
    // Wide enough for the licence's lines of 79 characters (the notice's paragraphs wrap to any
    // width), from the start: the dialog keeps its width when the licence is opened.
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // 80 characters of the fixed font plus 80 pixels for what surrounds them. At 8 pixels a
    // character this gives 640 + 80 = 720.
    const int licenceWidth = fixed.horizontalAdvance(QString(80, QLatin1Char('M'))) + 80;
    const QSize base = ModalDialog::sizeHint();
    // The bounds apply to the licence's width only: 6 pixels a character gives 560, raised to 600,
    // and 9 gives 800, cut to 760. A base hint wider than that still wins.
    const int width = std::max(base.width(), std::clamp(licenceWidth, 600, 760));
    return {width, heightForWidth(width)};
}

// The resource must be registered before its path is opened. When it cannot be opened the result
// is empty, and showLicence() then shows an empty text field.
QString AboutDialog::licence() {
    registerAboutResources();
    QFile file(QStringLiteral(":/mivelo/LICENSE"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

void AboutDialog::showLicence() {
    // The field is built on the first request and kept. A later call only moves the focus to it.
    if (licenceText_) {
        licenceText_->setFocus();
        return;
    }
    licenceText_ = new QPlainTextEdit(this);
    licenceText_->setObjectName(QStringLiteral("licenceText"));
    licenceText_->setAccessibleName(QStringLiteral("Texte de la licence"));
    licenceText_->setReadOnly(true);
    licenceText_->setPlainText(licence());
    // The same system font that sizeHint() measured; another one would make the computed width
    // wrong for these lines.
    licenceText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The text is laid out in lines of at most 79 characters: shown as written, never re-wrapped.
    licenceText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    licenceText_->setMinimumHeight(320);
    body()->addWidget(licenceText_);
    // The text stays open until the dialog closes, so the button has nothing more to do. It is
    // disabled before the focus is set, because Qt moves the focus away from a disabled widget.
    licenceButton_->setEnabled(false);
    licenceText_->setFocus();
    // Tells the layout above that the size hint has changed: the dialog now needs at least 320
    // pixels more for the text.
    updateGeometry();
}

// The version and the callback are taken by value.
QCoro::Task<int> showAboutDialog(QWidget* parent, QString version,
                                 std::function<void()> openWebsite) {
    // The dialog may be deleted together with its parent while this waits; the QPointer then turns
    // null and the deletion below is skipped.
    QPointer<AboutDialog> dialog = new AboutDialog(version, std::move(openWebsite), parent);
    const int result = co_await openDialog(dialog);
    if (dialog) dialog->deleteLater();
    co_return result;
}

}  // namespace mivelo
