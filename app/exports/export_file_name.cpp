// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/exports/export_file_name.h"

#include <QByteArrayList>
#include <QStringDecoder>
#include <QUrl>

namespace mivelo {

namespace {

// Reads the file name a server proposes in a Content-Disposition header and turns it into one a
// file on disk can bear. fileNameFromContentDisposition splits the header into parameters and
// decodes the name without judging it. exportFileName passes a proposal through safeFileName and
// only then settles the extension, since the cleaning can change the end of a name. Both hold to
// the limit below, counted in UTF-16 units. The functions share no changing state and answer
// unusable input with an empty text or the fallback.
constexpr qsizetype kMaxNameLength = 120;

// The header's parameters after its disposition type, split on the semicolons outside quotes.
QList<QByteArray> parameters(const QByteArray& header) {
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const char c = header[i];
        // Inside quotes a backslash and the byte after it are copied together, so an escaped quote
        // does not end the quoted part. Both stay in the text because unquoted() removes the
        // backslash later.
        if (quoted && c == '\\' && i + 1 < header.size()) {
            current += c;
            current += header[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            parts.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    // The last parameter has no semicolon behind it. An empty header gives one empty part here,
    // which the next line removes.
    parts.append(current.trimmed());
    if (!parts.isEmpty()) parts.removeFirst();  // "attachment"
    return parts;
}

// UTF-8 has to be tried first: Latin-1 has a character for every byte, so it could never report an
// error.
QString utf8OrLatin1(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

QString unquoted(const QByteArray& value) {
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
        return utf8OrLatin1(value);
    QByteArray text;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        // The bound keeps the closing quote out of reach: a backslash right before it stays as an
        // ordinary character, while "a\"b" gives a"b.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        text += value[i];
    }
    return utf8OrLatin1(text);
}

// charset'language'percent-encoded-bytes; only UTF-8 and ISO-8859-1 are known.
QString extendedValue(const QByteArray& value) {
    const QByteArrayList pieces = value.split('\'');
    // UTF-8''%C3%A9t%C3%A9.csv makes three pieces, with an empty language, and gives été.csv. A
    // raw apostrophe in the name makes a fourth piece, and the value is refused.
    if (pieces.size() != 3) return {};
    const QByteArray charset = pieces[0].trimmed().toLower();
    const QByteArray bytes = QByteArray::fromPercentEncoding(pieces[2]);
    if (charset == "utf-8") {
        QStringDecoder decoder(QStringConverter::Utf8);
        const QString text = decoder.decode(bytes);
        return decoder.hasError() ? QString() : text;
    }
    if (charset == "iso-8859-1") return QString::fromLatin1(bytes);
    return {};
}

bool isWindowsDeviceName(const QString& name) {
    // The part before the first dot is what Windows reads ("con.csv" is the console).
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices = {
        QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),
        QStringLiteral("NUL"),  QStringLiteral("COM1"), QStringLiteral("COM2"),
        QStringLiteral("COM3"), QStringLiteral("COM4"), QStringLiteral("COM5"),
        QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
        QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"),
        QStringLiteral("LPT3"), QStringLiteral("LPT4"), QStringLiteral("LPT5"),
        QStringLiteral("LPT6"), QStringLiteral("LPT7"), QStringLiteral("LPT8"),
        QStringLiteral("LPT9")};
    return devices.contains(stem);
}

bool unwanted(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:  // right-to-left overrides and other invisible marks
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

bool separatorLike(char32_t c) {
    switch (c) {
        case U'/':
        case U'\\':
        case U':':
        case U'*':
        case U'?':
        case U'"':
        case U'<':
        case U'>':
        case U'|':
            return true;
        default:
            return false;
    }
}

// At the ends: no hidden file, none Windows cannot open, none that reads as a command's option.
bool trimmedAway(QChar c) { return c == QLatin1Char('.') || c.isSpace(); }
bool trimmedAtStart(QChar c) { return trimmedAway(c) || c == QLatin1Char('-'); }

}  // namespace

QString fileNameFromContentDisposition(const QByteArray& header) {
    QString plain;
    for (const QByteArray& parameter : parameters(header)) {
        const qsizetype eq = parameter.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray name = parameter.left(eq).trimmed().toLower();
        const QByteArray value = parameter.mid(eq + 1).trimmed();
        if (name == "filename*") {
            const QString extended = extendedValue(value);
            // The extended form wins wherever it stands in the header; one that cannot be decoded
            // is passed over and leaves the plain name in use.
            if (!extended.isEmpty()) return extended;
        } else if (name == "filename" && plain.isEmpty()) {
            plain = unquoted(value);
        }
    }
    return plain;
}

QString safeFileName(const QString& proposed, const QString& fallback) {
    QString name;
    bool lastWasDot = false;
    for (char32_t c : proposed.toUcs4()) {
        // A tab is a control character, so it must become a space before the next line would drop
        // it.
        if (c == U'\t') c = U' ';
        // Skipping before the dot test leaves lastWasDot as it was, so two dots with an invisible
        // mark between them still become one.
        if (unwanted(c)) continue;
        const bool dot = c == U'.';
        if (dot && lastWasDot) continue;  // never "..", wherever it stands
        lastWasDot = dot;
        if (separatorLike(c))
            name += QLatin1Char('-');
        else if (QChar::isSpace(c))
            name += QLatin1Char(' ');  // other spaces as a plain one
        else
            name += QString::fromUcs4(&c, 1);
    }
    // Trimming comes after the replacements because they can put a "-" in front: "../../x" has
    // become ".-.-x" here and ends as "x".
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && trimmedAtStart(name[start])) ++start;
    while (end > start && trimmedAway(name[end - 1])) --end;
    name = name.mid(start, end - start);
    if (name.size() > kMaxNameLength) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Up to 16 units, dot included, count as an extension. A 130-unit name ending in ".csv"
        // keeps 116 units of stem, 120 in all.
        const QString suffix = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
        QString stem = name.left(kMaxNameLength - suffix.size());
        // The cut may fall between the two halves of a surrogate pair; the first half alone is not
        // a character.
        if (stem.back().isHighSurrogate()) stem.chop(1);
        while (!stem.isEmpty() && trimmedAway(stem.back())) stem.chop(1);
        name = stem + suffix;
    }
    if (name.isEmpty() || isWindowsDeviceName(name)) return fallback;
    return name;
}

QString exportFileName(const QString& proposed, const QString& suffix, const QString& fallback) {
    const QString name = safeFileName(proposed, fallback);
    const QString ending = QLatin1Char('.') + suffix;
    if (name.endsWith(ending, Qt::CaseInsensitive)) return name;
    // Kept whole, then the right extension: the chosen format decides what the file is.
    QString stem = name;
    // The ending is never what gets cut: with ".csv", a 118-unit name is shortened to 116.
    if (stem.size() + ending.size() > kMaxNameLength) stem.truncate(kMaxNameLength - ending.size());
    return stem + ending;
}

}  // namespace mivelo
