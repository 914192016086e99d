#pragma once
// One event of a station's XML now-playing feed: a song or another item.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct ASE_Event {
    using Time = std::chrono::system_clock::time_point;

    std::optional<std::string> title;               // the text announced as the title
    std::optional<std::string> titleWithoutArtist;  // the title without the artist
    std::optional<std::string> artist;              // none for an item that is not music
    std::optional<std::string> imageURL;            // address of the event's large picture
    std::optional<Time> startTime;                  // none when the feed gave none
    std::int32_t duration = 0;                      // seconds
    std::int32_t eType = 0;                         // 0 music, 1 any other item
};
