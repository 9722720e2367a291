// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <exception>
#include <string>

namespace mivelo {

// Base of every failure the client reports to the user; displayText() is what a screen shows.
class Failure : public std::exception {
public:
    virtual QString displayText() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

// The application's own failures: "Exception: " followed by the message.
class AppException : public Failure {
public:
    explicit AppException(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString displayText() const override { return QStringLiteral("Exception: ") + message_; }

private:
    QString message_;
};

// A caller passed a value the operation refuses (a malformed PIN, an empty user key).
class InvalidArgumentError : public Failure {
public:
    explicit InvalidArgumentError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString displayText() const override { return message_; }

private:
    QString message_;
};

// Failures of the platform underneath (network, decoding, stores): shown with their own description.
class PlatformError : public Failure {
public:
    explicit PlatformError(QString description) : description_(std::move(description)) {}
    QString displayText() const override { return description_; }

private:
    QString description_;
};

// Display text of any caught exception.
QString displayTextOf(const std::exception& e);
QString displayTextOf(std::exception_ptr e);

// The form used by the sign-in, password and security screens: the first "Exception: " removed,
// the rest trimmed, or the fallback when nothing remains.
QString userFacingText(const QString& displayText, const QString& fallback);

}  // namespace mivelo
