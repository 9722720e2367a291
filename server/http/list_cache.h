// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/storage/records.h"

namespace mivelo::server {

// One user's list as sent, for one version of the user's data.
class CachedList {
public:
    CachedList(std::string tag, std::string json) : tag_(std::move(tag)), json_(std::move(json)) {}
    const std::string& tag() const { return tag_; }
    const std::string& json() const { return json_; }
    // The gzip form, made by the first request that accepts it and kept for the ones after.
    const std::string& gzip() const;

private:
    std::string tag_;
    std::string json_;
    mutable std::once_flag gzipOnce_;
    mutable std::string gzip_;
};

enum class ListKind { Transactions, Categories, Banks, Recurring };

// The lists last sent, per user and kind, so that a list asked for again unchanged goes out from
// memory instead of being rebuilt from its rows. An entry is good for its own tag only: a request
// that finds the user's data at another version (moved on here, on another server or by the
// recurring job) builds the list anew and replaces it. Bounded in bytes: the lists used least
// recently leave first. Safe from several threads.
class ListCache {
public:
    explicit ListCache(std::size_t byteLimit) : limit_(byteLimit) {}

    std::shared_ptr<const CachedList> find(Id user, ListKind kind, const std::string& tag);
    void store(Id user, ListKind kind, std::shared_ptr<const CachedList> list);
    // Frees the user's lists at once (after a write: they are stale).
    void dropUser(Id user);

    std::size_t bytes() const;
    std::size_t entries() const;

private:
    struct Entry {
        std::uint64_t key;
        std::shared_ptr<const CachedList> list;
        std::size_t cost;
    };
    static std::uint64_t keyOf(Id user, ListKind kind) {
        return static_cast<std::uint64_t>(user) * 4 + static_cast<std::uint64_t>(kind);
    }
    void eraseLocked(std::unordered_map<std::uint64_t, std::list<Entry>::iterator>::iterator found);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
};

}  // namespace mivelo::server
