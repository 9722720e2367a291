// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

namespace mivelo::settings {

// The build-time settings in force. Each may be overridden by an environment variable of the same
// name in upper snake case (MIVELO_API_BASE_URL, MIVELO_UPDATE_MANIFEST_URL, MIVELO_WEBSITE_URL);
// a variable that is unset or blank leaves the built-in value.
QString apiBaseUrl();  // without trailing slash
QString updateManifestUrl();
QString websiteUrl();
QString appVersion();

}  // namespace mivelo::settings
