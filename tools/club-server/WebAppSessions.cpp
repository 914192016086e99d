/*
 * Hands out session identifiers and finds the language of one sent back. The map answers lookups,
 * while the queue remembers the order of opening; both hold the same identifiers and change
 * together under the mutex. A lookup does not renew a session: age alone decides which is dropped.
 */
#include "tools/club-server/WebAppSessions.h"

namespace clubserver {

Language languageFor(const std::optional<std::string>& code) {
    return code && *code == "es" ? Language::Spanish : Language::English;
}

const char* languageCode(Language language) { return language == Language::Spanish ? "es" : "en"; }

std::string WebAppSessions::open(Language language) {
    static const char kHex[] = "0123456789ABCDEF";
    // Also covers random_, whose state changes with every digit drawn.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string identifier;
    do {
        // Starts over on an identifier still in use, which would otherwise stand twice in order_
        // and lose its session when the older entry is dropped.
        identifier.clear();
        for (std::size_t i = 0; i < kIdentifierChars; ++i) identifier.push_back(kHex[random_() % 16]);
    } while (languages_.count(identifier));
    languages_[identifier] = language;
    order_.push_back(identifier);
    // Opening session 10001 drops the first one, whose identifier is unknown from then on.
    if (order_.size() > kMaxSessions) {
        languages_.erase(order_.front());
        order_.pop_front();
    }
    return identifier;
}

std::optional<Language> WebAppSessions::languageOf(const std::string& identifier) const {
    const auto first = identifier.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = identifier.find_last_not_of(" \t\r\n");
    const std::string bare = identifier.substr(first, last - first + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = languages_.find(bare);
    if (it == languages_.end()) return std::nullopt;
    return it->second;
}

}  // namespace clubserver
