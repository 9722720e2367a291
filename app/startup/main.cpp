// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/main.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/startup/installation.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>

namespace mivelo {

QCoro::Task<> main(std::function<void(QWidget* shell)> present) {
    QString problem;
    try {
        co_await prepareInstallation(ApiClient::instance(), localAppDataFolder(),
                                     QDateTime::currentDateTime());
    } catch (const std::exception& e) {
        problem = displayTextOf(e);
        qWarning("Préparation de l’installation : %s", qUtf8Printable(problem));
    }
    if (const QString urlProblem = apiBaseUrlProblem(ApiClient::instance().baseUrl());
        !urlProblem.isEmpty()) {
        qWarning("%s", qUtf8Printable(urlProblem));
        if (problem.isEmpty()) problem = urlProblem;
    }

    auto* shell = new MiveloApp(problem);
    shell->setAttribute(Qt::WA_DeleteOnClose);
    if (present)
        present(shell);
    else
        shell->show();
}

int runApplication(QApplication& app, HostHandoff host) {
    QApplication::setApplicationName(QStringLiteral("Mivelo"));
    QApplication::setOrganizationName(QStringLiteral("Mivelo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mivelo"));
    // The toolkit's own texts stay in US English; every text of the application is French.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    theme::apply(app);

    // Started on purpose without an awaiting caller: main() catches its own failures.
    QCoro::Task<> started = mivelo::main(std::move(host.present));
    return app.exec();
}

}  // namespace mivelo
