// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/prompt_dialog.h"

#include "app/ui/dialog_helper.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivelo {

// Builds the one-field dialog and turns it into a question that can be awaited. askText() opens it
// and waits for its result, while confirm goes through submit(). Without a submit operation
// submit() accepts at once; with one it starts send(), which accepts only when the operation
// answers true. Both paths store the trimmed text in accepted_ before accept(), because askText()
// reads it once the dialog has finished.
PromptDialog::PromptDialog(const Prompt& prompt, QWidget* parent)
    : ModalDialog(parent), onSubmit_(prompt.submit) {
    setObjectName(QStringLiteral("promptDialog"));
    setTitle(prompt.title);
    setDismissible(prompt.dismissible);
    if (!prompt.message.isEmpty()) {
        auto* message = new QLabel(prompt.message);
        message->setObjectName(QStringLiteral("dialogText"));
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        theme::setTextRole(message, theme::TextRole::Secondary);
        body()->addWidget(message);
    }
    auto* group = new QVBoxLayout;
    group->setSpacing(6);
    if (!prompt.label.isEmpty()) {
        auto* label = new QLabel(prompt.label);
        label->setObjectName(QStringLiteral("fieldLabel"));
        theme::setTextRole(label, theme::TextRole::Caption);
        group->addWidget(label);
    }
    field_ = new QLineEdit(prompt.text);
    field_->setObjectName(QStringLiteral("promptField"));
    field_->setPlaceholderText(prompt.placeholder);
    field_->setAccessibleName(prompt.label);
    if (!prompt.iconName.isEmpty())
        field_->addAction(icons::icon(prompt.iconName, theme::onSurfaceVariant),
                          QLineEdit::LeadingPosition);
    group->addWidget(field_);
    body()->addLayout(group);

    cancel_ = addAction(prompt.cancelLabel, ActionStyle::Text);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    confirm_ = addAction(prompt.confirmLabel, ActionStyle::Filled);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &PromptDialog::submit);
    setInitialFocus(field_);
}

void PromptDialog::submit() {
    // A second confirm while the operation is still running would start it twice.
    if (isSaving()) return;
    const QString text = field_->text().trimmed();
    if (text.isEmpty()) return;
    if (onSubmit_) {
        QCoro::Task<> sending = send(text);  // runs on; the dialog waits for it
        return;
    }
    accepted_ = text;
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    accept();
}

// The text comes by value because the coroutine outlives the local string in submit(). The
// operation is copied into the lambda for the same reason: it must not depend on a dialog that may
// go first.
QCoro::Task<> PromptDialog::send(QString text) {
    QPointer<PromptDialog> self(this);
    QCoro::Task<bool> saving =
        runSaving([submit = onSubmit_, text] { return submit(text); }, confirm_);
    const bool done = co_await saving;
    // The dialog can be destroyed during the wait, so self is tested before any member is touched.
    if (!self || !done) co_return;  // refused: the dialog stays for another try
    accepted_ = text;
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    accept();
}

QCoro::Task<std::optional<QString>> askText(QWidget* parent, Prompt prompt) {
    QPointer<PromptDialog> dialog = new PromptDialog(prompt, parent);
    const int result = co_await openDialog(dialog);
    std::optional<QString> answer;
    // If the parent took the dialog with it, the pointer is null and the answer stays empty.
    if (dialog) {
        if (result == QDialog::Accepted) answer = dialog->acceptedText();
        // Deletion is left to the event loop, so dialog code still on the call stack can finish.
        dialog->deleteLater();
    }
    co_return answer;
}

}  // namespace mivelo
