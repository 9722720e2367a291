// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/main.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/imports/statement_files.h"
#include "app/startup/installation.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QUrl>

namespace mivelo {

// Turns the program's arguments into statement paths, prepares the installation and puts the shell
// on screen. runApplication() computes the paths, starts main() and runs the event loop on which
// main() resumes after its await. The paths are handed to the shell before it is presented.
QStringList statementFilesOf(const std::vector<std::string>& arguments,
                             const QString& workingFolder) {
    QStringList files;
    const QDir folder(workingFolder);
    for (const std::string& argument : arguments) {
        const QString text = QString::fromStdString(argument);
        // A leading '-' marks an option, so a file whose name begins that way must be given with a
        // folder, as in "./-a.csv".
        if (text.isEmpty() || text.startsWith(QLatin1Char('-'))) continue;
        if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(text);
            // An address that is not a local file is dropped here and never falls through to be
            // read as a relative path.
            if (url.isLocalFile()) files.append(QDir::cleanPath(url.toLocalFile()));
            continue;
        }
        // Any other address ("https://…") is no file of this computer.
        if (const QUrl url(text, QUrl::StrictMode);
            url.isValid() && url.scheme().size() > 1 && text.contains(QLatin1String("://")))
            continue;
        // With the folder "/home/a", "../b/x.csv" becomes "/home/b/x.csv". A Windows path such as
        // "C:/x.csv" gets this far because its one-letter scheme is not taken for an address.
        files.append(QDir::cleanPath(folder.absoluteFilePath(text)));
    }
    return files;
}

QCoro::Task<> main(std::function<void(QWidget* shell)> present, QStringList statementFiles) {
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
        // The shell shows a single text: a failed preparation comes first, and the address problem
        // is then only logged.
        if (problem.isEmpty()) problem = urlProblem;
    }

    auto* shell = new MiveloApp(problem);
    shell->setAttribute(Qt::WA_DeleteOnClose);
    shell->statementFiles()->addAll(statementFiles);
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
    QCoro::Task<> started = mivelo::main(std::move(host.present),
                                         statementFilesOf(host.arguments, QDir::currentPath()));
    // What main() awaits can complete only while this loop runs; `started` stays in scope until it
    // ends.
    return app.exec();
}

}  // namespace mivelo
