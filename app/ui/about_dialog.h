// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <functional>

#include "app/ui/modal_dialog.h"

class QLabel;
class QPlainTextEdit;

namespace mivelo {

// "À propos": the program's name and version, the notice of its licence, the licence's whole text
// on request, and the way to the web site.
class AboutDialog : public ModalDialog {
    Q_OBJECT
public:
    AboutDialog(const QString& version, std::function<void()> openWebsite, QWidget* parent);

    QPushButton* licenceButton() const { return licenceButton_; }
    QPushButton* websiteButton() const { return websiteButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    // The licence's text, shown by « Voir la licence ».
    QPlainTextEdit* licenceText() const { return licenceText_; }

    QSize sizeHint() const override;

    // The text of the licence the program is distributed under, as the program carries it.
    static QString licence();

private:
    void showLicence();

    QPlainTextEdit* licenceText_ = nullptr;
    QPushButton* licenceButton_;
    QPushButton* websiteButton_;
    QPushButton* closeButton_;
};

// Opens the dialog over the window of `parent` and completes with its result once it is closed.
QCoro::Task<int> showAboutDialog(QWidget* parent, QString version,
                                 std::function<void()> openWebsite);

}  // namespace mivelo
