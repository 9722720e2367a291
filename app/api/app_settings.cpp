// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/app_settings.h"

#include "mivelo/build_config.h"

namespace mivelo::settings {

namespace {
// Chooses each address from its environment variable, trimmed, or else from the built-in value;
// the version always comes from the build.
QString overridden(const char* variable, const char* builtIn) {
    const QString value = qEnvironmentVariable(variable).trimmed();
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}
}  // namespace

QString apiBaseUrl() {
    // Slashes are cut whichever source won, so "host//" becomes "host". The variable is read anew
    // at each call.
    QString url = overridden("MIVELO_API_BASE_URL", build::apiBaseUrl);
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

QString updateManifestUrl() {
    return overridden("MIVELO_UPDATE_MANIFEST_URL", build::updateManifestUrl);
}
QString websiteUrl() { return overridden("MIVELO_WEBSITE_URL", build::websiteUrl); }
QString appVersion() { return QString::fromUtf8(build::appVersion); }

}  // namespace mivelo::settings
