// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mivelo::server {

struct MailMessage {
    std::string to;
    std::string subject;  // UTF-8
    std::string body;     // UTF-8 plain text
};

// The complete RFC 5322 text of a message (UTF-8 body, encoded subject).
std::string renderMail(const MailMessage& message, const std::string& from);

class Mailer {
public:
    virtual ~Mailer() = default;
    // Throws when the message could not be handed over.
    virtual void send(const MailMessage& message) = 0;
};

struct SmtpSettings {
    std::string
        url;  // smtp://host:587 (STARTTLS required unless the host is loopback) or smtps://host:465
    std::string user;
    std::string password;  // from the environment or a file, never logged
    std::string from;
};

class SmtpMailer final : public Mailer {
public:
    explicit SmtpMailer(SmtpSettings settings);
    void send(const MailMessage& message) override;

private:
    SmtpSettings settings_;
};

// Without SMTP: each message becomes a file of the outbox folder, readable by its owner alone.
class OutboxMailer final : public Mailer {
public:
    OutboxMailer(std::filesystem::path folder, std::string from);
    void send(const MailMessage& message) override;

private:
    std::filesystem::path folder_;
    std::string from_;
};

// Sends in the background, one message at a time, so that a request never waits for the mail server
// (and the reply of the forgot-password call takes the same time whether the account exists or not).
class MailQueue {
public:
    explicit MailQueue(std::unique_ptr<Mailer> mailer, std::size_t capacity = 256);
    ~MailQueue();
    void enqueue(MailMessage message);
    // Waits until every queued message has been handled (used at shutdown and by tests).
    void drain();

private:
    void loop();

    std::unique_ptr<Mailer> mailer_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<MailMessage> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The French message carrying a password reset code.
MailMessage resetCodeMail(const std::string& to, const std::string& firstName,
                          const std::string& code);

}  // namespace mivelo::server
