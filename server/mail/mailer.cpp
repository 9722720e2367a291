// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/mail/mailer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace mivelo::server {

namespace {

// Builds plain-text mails and delivers them over SMTP or into a folder, off the caller's thread. A
// queued message is picked up by one worker thread, which hands it to the mailer; both mailers get
// their text from the same rendering function, so headers and line ends match. The queue, the busy
// flag and the stop flag share one mutex, which is released while a message is being sent. A
// failed send is logged and that message is not tried again.
std::string encodeHeaderWord(const std::string& text) {
    bool ascii = true;
    // Control characters count as non-ASCII too, so a subject holding a tab is encoded.
    for (unsigned char c : text)
        if (c >= 0x80 || c < 0x20) ascii = false;
    if (ascii) return text;
    // The length macro counts the terminating NUL that sodium writes; the resize below cuts it
    // off, or it would end up inside the header.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return "=?UTF-8?B?" + out + "?=";
}

// Header values never carry line breaks (no header injection through an address).
std::string singleLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// The time is taken in UTC, which is why the offset can be a constant +0000. gmtime_r fills a
// local struct, so no static buffer is shared between threads.
std::string rfc2822Date() {
    char buf[64];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return buf;
}

bool isLoopbackUrl(const std::string& url) {
    const auto start = url.find("://");
    const std::string rest = start == std::string::npos ? url : url.substr(start + 3);
    return rest.rfind("localhost", 0) == 0 || rest.rfind("127.", 0) == 0 ||
           rest.rfind("[::1]", 0) == 0;
}

struct UploadState {
    const std::string* text;
    std::size_t offset = 0;
};

// libcurl calls this repeatedly until it returns 0, which happens once offset reaches the end of
// the text. With 10 bytes left and room for 4, it gives 4, 4, 2 and then 0.
std::size_t readChunk(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<UploadState*>(user);
    const std::size_t room = size * count;
    const std::size_t left = state->text->size() - state->offset;
    const std::size_t n = left < room ? left : room;
    std::memcpy(buffer, state->text->data() + state->offset, n);
    state->offset += n;
    return n;
}

}  // namespace

std::string renderMail(const MailMessage& message, const std::string& from) {
    std::string body;
    for (char c : message.body) {
        if (c == '\n')
            body += "\r\n";
        else
            body += c;
    }
    // The subject loses its line breaks before it is encoded, so one that is otherwise ASCII stays
    // readable instead of turning into base64.
    return "Date: " + rfc2822Date() + "\r\nFrom: " + singleLine(from) +
           "\r\nTo: " + singleLine(message.to) +
           "\r\nSubject: " + encodeHeaderWord(singleLine(message.subject)) +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
           "charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           body + "\r\n";
}

// Sets up libcurl for the whole process. A MailQueue takes a finished mailer, so this has run
// before its worker thread starts.
SmtpMailer::SmtpMailer(SmtpSettings settings) : settings_(std::move(settings)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void SmtpMailer::send(const MailMessage& message) {
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    const std::string text = renderMail(message, settings_.from);
    // Holds a pointer to the local text, which therefore has to outlive the transfer below.
    UploadState state{&text};
    curl_slist* recipients =
        curl_slist_append(nullptr, ("<" + singleLine(message.to) + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, settings_.url.c_str());
    // CURLUSESSL_ALL makes the transfer fail when the server offers no TLS, rather than go on in
    // clear text.
    if (!isLoopbackUrl(settings_.url))
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!settings_.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + singleLine(settings_.from) + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &state);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    // libcurl does not copy the recipient list, so it is freed only after the transfer, and before
    // the throw so that a failure leaks nothing.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("SMTP: ") + curl_easy_strerror(rc));
}

OutboxMailer::OutboxMailer(std::filesystem::path folder, std::string from)
    : folder_(std::move(folder)), from_(std::move(from)) {
    std::filesystem::create_directories(folder_);
    // Replaces the mode even when the folder already existed with wider rights.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

void OutboxMailer::send(const MailMessage& message) {
    // Six random bytes make 12 hex digits, and the NUL brings the buffer to 13. They keep messages
    // of the same millisecond apart.
    unsigned char random[6];
    randombytes_buf(random, sizeof random);
    char hex[13];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const auto path = folder_ / (std::to_string(stamp) + "-" + hex + ".eml");
    const std::string text = renderMail(message, from_);
    // O_EXCL makes an existing name an error instead of overwriting an earlier message.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    std::size_t written = 0;
    // write may accept only part of the text, so the loop resumes at the first byte not yet
    // written.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string());
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    spdlog::info("Aucun serveur SMTP configuré : message déposé dans la boîte d’envoi {}",
                 path.string());
}

// The thread member is declared last in the class, so the mutex, conditions and flags exist before
// loop() touches them.
MailQueue::MailQueue(std::unique_ptr<Mailer> mailer, std::size_t capacity)
    : mailer_(std::move(mailer)), capacity_(capacity), thread_([this] { loop(); }) {}

// Messages still queued are sent before the join returns, since the loop ends only on an empty
// queue.
MailQueue::~MailQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MailQueue::enqueue(MailMessage message) {
    {
        std::lock_guard lock(mutex_);
        // Counts waiting messages only; the one being sent has already left the queue. When full,
        // the new message is dropped and the older ones stay.
        if (queue_.size() >= capacity_) {
            spdlog::warn("File d’envoi des messages pleine : message abandonné");
            return;
        }
        queue_.push_back(std::move(message));
    }
    wake_.notify_one();
}

void MailQueue::drain() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last message may still be in the mailer's hands, which
    // busy_ shows.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void MailQueue::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopping, and everything sent
        MailMessage message = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Released during the send, so that enqueue() does not wait for a slow server.
        lock.unlock();
        try {
            mailer_->send(message);
        } catch (const std::exception& e) {
            spdlog::error("Envoi d’un message impossible : {}", e.what());
        }
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

MailMessage resetCodeMail(const std::string& to, const std::string& firstName,
                          const std::string& code) {
    MailMessage m;
    m.to = to;
    m.subject = "Mivelo : votre code de réinitialisation";
    m.body = "Bonjour " + firstName +
             ",\n\n"
             "Voici votre code de réinitialisation du mot de passe Mivelo : " +
             code +
             "\n\n"
             "Ce code est valable pendant 15 minutes et ne peut servir qu’une seule fois.\n"
             "Si vous n’êtes pas à l’origine de cette demande, ignorez ce message : votre mot de "
             "passe reste "
             "inchangé.\n\n"
             "L’équipe Mivelo\n";
    return m;
}

}  // namespace mivelo::server
