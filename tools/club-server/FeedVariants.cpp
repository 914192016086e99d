/*
 * Builds odd-shaped and lengthened feeds as property-list values in memory. The variants that take
 * a feed copy its item array out through itemsOf and wrap or return that copy, so the feed passed
 * in is never changed. The wrong-types feed takes no input feed: it crosses the field names of a
 * kind with two parallel lists of ill-fitting values, which must stay equally long.
 */
#include "tools/club-server/FeedVariants.h"

#include "tools/club-server/DemoFeeds.h"

#include <limits>
#include <string>
#include <vector>

namespace clubserver {

namespace {

// A field's place here is added to the item's number in wrongTypesFeed, so reordering the names
// changes which wrong value lands in which item.
std::vector<std::string> fieldsOf(FeedKind kind) {
    switch (kind) {
        case FeedKind::News:
            return {"tituloNoticia", "imgThumbNoticia", "fechaNoticia", "cuerpoNoticia", "imgDetalleNoticia"};
        case FeedKind::Events:
            return {"fechaEvento", "nombreEvento", "djsMainRoom", "djsTerrace", "logoMainRoomFull", "logoTerraceFull"};
        case FeedKind::Galleries: return {"nombreGaleria", "thumbGaleria", "numImgsGaleria", "imgBaseURL"};
    }
    // A kind without a case above has no fields, and wrongTypesFeed then makes its first items
    // empty dicts.
    return {};
}

// Every value here is of a type no string field takes.
std::vector<PlistValue> wrongForText() {
    // Each value added here makes one more item in wrongTypesFeed and needs a partner in
    // wrongForCount.
    return {
        PlistValue::integer(42),
        PlistValue::integer(-1),
        PlistValue::integer(std::numeric_limits<std::int64_t>::max()),
        PlistValue::integer(std::numeric_limits<std::int64_t>::min()),
        PlistValue::real("3.25"),
        PlistValue::real("-1e308"),
        PlistValue::boolean(true),
        PlistValue::array({PlistValue::string("in an array")}),
        PlistValue::dict({{"valor", PlistValue::string("in a dict")}}),
        PlistValue::raw("<date>2011-06-01T22:00:00Z</date>"),
        PlistValue::raw("<data>AAECAwQFBgc=</data>"),
    };
}

// No value here is a usable photo count; as many as wrongForText has.
std::vector<PlistValue> wrongForCount() {
    // Indexed by item number without wrapping round, so a list shorter than wrongForText would be
    // read past its end.
    return {
        PlistValue::string("muchas"),
        PlistValue::string("-12"),
        PlistValue::string("99999999999999999999"),
        PlistValue::string(""),
        PlistValue::integer(-5),
        PlistValue::integer(std::numeric_limits<std::int64_t>::max()),
        PlistValue::integer(std::numeric_limits<std::int64_t>::min()),
        PlistValue::real("1e300"),
        PlistValue::real("-0.5"),
        PlistValue::array({PlistValue::string("12")}),
        PlistValue::dict({{"n", PlistValue::integer(12)}}),
    };
}

// Returns a copy. A missing root key, or a value under it that is no array, counts as a feed
// without items.
PlistValue itemsOf(const PlistValue& feed, FeedKind kind) {
    const PlistValue* items = feed.find(rootKeyOf(kind));
    return items && items->kind == PlistValue::Kind::Array ? *items : PlistValue::array();
}

}  // namespace

PlistValue rootArrayOf(const PlistValue& feed, FeedKind kind) { return itemsOf(feed, kind); }

PlistValue keyNotArrayOf(const PlistValue& feed, FeedKind kind) {
    PlistValue byNumber = PlistValue::dict();
    const PlistValue items = itemsOf(feed, kind);
    for (std::size_t i = 0; i < items.items.size(); ++i) byNumber.entries.emplace_back(std::to_string(i), items.items[i]);
    return PlistValue::dict({{rootKeyOf(kind), byNumber}});
}

PlistValue wrongTypesFeed(FeedKind kind) {
    const std::vector<std::string> fields = fieldsOf(kind);
    const std::vector<PlistValue> forText = wrongForText();
    const std::vector<PlistValue> forCount = wrongForCount();
    PlistValue items = PlistValue::array();
    for (std::size_t i = 0; i < forText.size(); ++i) {
        PlistValue item = PlistValue::dict();
        for (std::size_t j = 0; j < fields.size(); ++j) {
            const bool isCount = fields[j] == "numImgsGaleria";
            // The text list is rotated by the field's place: with 11 values, item 10 gives field 2
            // value 12 % 11 = 1, the integer -1. The count takes value i unrotated.
            item.entries.emplace_back(fields[j], isCount ? forCount[i] : forText[(i + j) % forText.size()]);
        }
        items.items.push_back(std::move(item));
    }
    // These items are not dicts at all, so a reader that looks up fields without checking the
    // item's type meets them too.
    items.items.push_back(PlistValue::string("an item that is a string"));
    items.items.push_back(PlistValue::integer(7));
    items.items.push_back(PlistValue::array({PlistValue::string("an item that is an array")}));
    items.items.push_back(PlistValue::real("0.5"));
    items.items.push_back(PlistValue::boolean(false));
    items.items.push_back(PlistValue::dict());
    return PlistValue::dict({{rootKeyOf(kind), items}});
}

PlistValue numberedNewsOf(const PlistValue& feed, std::size_t count) {
    const PlistValue items = itemsOf(feed, FeedKind::News);
    PlistValue numbered = PlistValue::array();
    // The emptiness test also keeps the modulo below from dividing by zero.
    for (std::size_t i = 0; i < count && !items.items.empty(); ++i) {
        // A fresh copy each round, so numbers do not pile up: with 3 items, i = 3 takes item 0
        // again and titles it "4. ", not "4. 1. ".
        PlistValue item = items.items[i % items.items.size()];
        for (auto& [key, value] : item.entries) {
            if (key == "tituloNoticia" && value.kind == PlistValue::Kind::String)
                value.text = std::to_string(i + 1) + ". " + value.text;
        }
        numbered.items.push_back(std::move(item));
    }
    return PlistValue::dict({{rootKeyOf(FeedKind::News), numbered}});
}

}  // namespace clubserver
