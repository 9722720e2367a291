// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>

namespace mivelo {

// The file name a Content-Disposition header proposes, decoded as sent: the RFC 5987 form
// (filename*=UTF-8''…) when there is one, else the plain filename (quoted or not); empty when
// the header names none. Nothing is made safe here: see safeFileName.
QString fileNameFromContentDisposition(const QByteArray& header);

// A name that can be used for a file in the folder the person chose, whatever the server sent:
// no folder in it (separators become "-"), no ".." (dots in a row become one), no control or
// invisible formatting character (which can disguise a name's end), none of the characters
// Windows refuses, no dot or space at either end nor "-" at its start, no device name of Windows,
// at most 120 characters (the extension kept). `fallback` when nothing usable remains.
QString safeFileName(const QString& proposed,
                     const QString& fallback = QStringLiteral("mivelo-export.csv"));

// The name proposed for an export: safeFileName, with the format's extension added when the
// proposal ends with another one (a file saved as CSV is named so).
QString exportFileName(const QString& proposed, const QString& suffix, const QString& fallback);

}  // namespace mivelo
