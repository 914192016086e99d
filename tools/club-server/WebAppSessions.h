#pragma once
// The web application's sessions: each new identifier with the language
// it was asked for. Bounded: the oldest are forgotten first.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace clubserver {

enum class Language { Spanish, English };

// "es" is Spanish; anything else, a missing value included, is English.
Language languageFor(const std::optional<std::string>& code);
const char* languageCode(Language language);

class WebAppSessions {
public:
    static constexpr std::size_t kMaxSessions = 10000;
    static constexpr std::size_t kIdentifierChars = 24;

    // Any thread. A new identifier of 24 upper-case hexadecimal digits, remembered with language.
    std::string open(Language language);
    // Any thread. The language of the session named by identifier; line
    // ends and blanks around it are ignored (the identifier answer ends in
    // a line feed, which a client may send back). None for an unknown one.
    std::optional<Language> languageOf(const std::string& identifier) const;

private:
    mutable std::mutex mutex_;  // guards all below
    std::mt19937_64 random_{std::random_device{}()};
    std::map<std::string, Language> languages_;
    std::deque<std::string> order_;  // identifiers, oldest first
};

}  // namespace clubserver
