// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/common/errors.h"

namespace mivelo {

// Turns exceptions into text for a screen: a Failure gives its displayText(), another
// std::exception its what() read as UTF-8, and anything else a fixed French phrase.
const char* Failure::what() const noexcept {
    try {
        // Stored in the mutable member because the returned pointer must outlive this call; the
        // next what() on the same object overwrites it.
        what_ = displayText().toStdString();
    } catch (...) {
        return "failure";
    }
    return what_.c_str();
}

QString displayTextOf(const std::exception& e) {
    if (auto* failure = dynamic_cast<const Failure*>(&e)) return failure->displayText();
    return QString::fromUtf8(e.what());
}

QString displayTextOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return displayTextOf(ex);
    } catch (...) {
        return QStringLiteral("Erreur inconnue");
    }
}

QString userFacingText(const QString& displayText, const QString& fallback) {
    QString text = displayText;
    const QString prefix = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0) text.remove(at, prefix.size());
    text = text.trimmed();
    return text.isEmpty() ? fallback : text;
}

}  // namespace mivelo
