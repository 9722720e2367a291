#include "app/startup/auth_gate.h"

#include "app/api/api_client.h"
#include "app/ui/theme.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace mivelo {

AuthGate::AuthGate(QString startupProblem, QWidget* parent) : QWidget(parent), status_(new QLabel(this)) {
    setObjectName(QStringLiteral("screen"));

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("gateCard"));
    card->setStyleSheet(QStringLiteral("QFrame#gateCard { background: #FFFFFF; border: 1px solid %1; border-radius: 24px; }")
                            .arg(theme::outlineVariant.name()));
    card->setFixedWidth(420);

    auto* title = new QLabel(QStringLiteral("Mivelo"), card);
    title->setObjectName(QStringLiteral("gateTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: 700; color: %1;").arg(theme::primary.name()));

    auto* subtitle = new QLabel(QStringLiteral("Votre budget personnel, mois après mois."), card);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));

    const ApiClient& client = ApiClient::instance();
    QString text;
    if (!startupProblem.isEmpty())
        text = QStringLiteral("Le démarrage a rencontré un problème : %1").arg(startupProblem);
    else if (client.isAuthenticated())
        text = QStringLiteral("Session restaurée pour %1.").arg(client.currentUserKey().value_or(QString()));
    else
        text = QStringLiteral("Aucune session enregistrée sur cet ordinateur.");
    status_->setObjectName(QStringLiteral("gateStatus"));
    status_->setText(text);
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignCenter);

    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(32, 36, 32, 36);
    cardLayout->setSpacing(12);
    cardLayout->addWidget(title);
    cardLayout->addWidget(subtitle);
    cardLayout->addSpacing(12);
    cardLayout->addWidget(status_);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();
}

}  // namespace mivelo
