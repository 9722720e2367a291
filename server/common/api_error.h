// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace mivelo::server {

// A failure meant for the person using the client: its status and French message become the reply
// {"error": message, "details": details}.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string message, std::string details = {})
        : std::runtime_error(message),
          status_(status),
          message_(std::move(message)),
          details_(std::move(details)) {}
    int status() const { return status_; }
    const std::string& message() const { return message_; }
    const std::string& details() const { return details_; }

private:
    int status_;
    std::string message_;
    std::string details_;
};

}  // namespace mivelo::server
