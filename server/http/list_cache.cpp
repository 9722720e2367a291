// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/list_cache.h"

#include "server/http/compression.h"

namespace mivelo::server {

// Serves lists from memory as long as the caller's tag equals the stored one, and evicts by use
// and size. recent_ holds the entries in order of use and index_ points to their nodes, so both
// must change together with bytes_, under mutex_. Compression runs outside that mutex: call_once
// makes simultaneous callers of one list wait for a single result.
const std::string& CachedList::gzip() const {
    std::call_once(gzipOnce_, [this] { gzip_ = gzipCompress(json_); });
    return gzip_;
}

namespace {

// What a list holds counted up front: its text, and a quarter more for the gzip form it may get
// (lists of lines compress far better than that).
std::size_t costOf(const CachedList& list) {
    return list.json().size() + list.json().size() / 4 + list.tag().size();
}

}  // namespace

std::shared_ptr<const CachedList> ListCache::find(Id user, ListKind kind, const std::string& tag) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(keyOf(user, kind));
    if (found == index_.end() || found->second->list->tag() != tag) return nullptr;
    // Splicing moves the node without invalidating the iterator kept in index_.
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->list;
}

void ListCache::store(Id user, ListKind kind, std::shared_ptr<const CachedList> list) {
    const std::size_t cost = costOf(*list);
    std::lock_guard lock(mutex_);
    const auto key = keyOf(user, kind);
    // Done before the size test, so an oversized new list still removes the old one.
    if (auto found = index_.find(key); found != index_.end()) eraseLocked(found);
    if (cost > limit_) return;
    recent_.push_front(Entry{key, std::move(list), cost});
    index_.emplace(key, recent_.begin());
    // The new entry fits within limit_ by itself, so eviction from the back stops before reaching
    // it.
    bytes_ += cost;
    while (bytes_ > limit_) eraseLocked(index_.find(recent_.back().key));
}

void ListCache::dropUser(Id user) {
    std::lock_guard lock(mutex_);
    for (auto kind :
         {ListKind::Transactions, ListKind::Categories, ListKind::Banks, ListKind::Recurring})
        if (auto found = index_.find(keyOf(user, kind)); found != index_.end()) eraseLocked(found);
}

// The caller must hold mutex_. index_ is erased last because found leads to the node.
void ListCache::eraseLocked(
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator>::iterator found) {
    bytes_ -= found->second->cost;
    recent_.erase(found->second);
    index_.erase(found);
}

std::size_t ListCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t ListCache::entries() const {
    std::lock_guard lock(mutex_);
    return index_.size();
}

}  // namespace mivelo::server
