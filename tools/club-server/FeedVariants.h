#pragma once
// The other shapes of a feed, made from its normal root dict: the hostile
// ones (the same items under a root that is an array, under a dict where
// the array belongs, and items whose every field has the wrong type) and
// a longer list for the tests of a list that scrolls.

#include "tools/club-server/Plist.h"
#include "tools/club-server/WebAppSwitches.h"

#include <cstddef>

namespace clubserver {

// The feed's item array as the root of the document.
PlistValue rootArrayOf(const PlistValue& feed, FeedKind kind);

// The root dict with the items in a dict under the root key ("0", "1", ...).
PlistValue keyNotArrayOf(const PlistValue& feed, FeedKind kind);

// A root dict whose array under the root key holds, first, one item per
// wrong value, each field of item i the value i + (field's place) of the
// list (so every field gets every wrong type once): integers (small,
// negative, the largest and smallest 64-bit), reals, a boolean, an array,
// a dict, a date, data. "numImgsGaleria", where a number or a string of
// one belongs, gets values that are no count: words, negative and
// overlong numbers, an array, a dict. Then one item of each other type
// (string, integer, array, real, boolean) and one empty dict.
PlistValue wrongTypesFeed(FeedKind kind);

// The news root dict with count items: the feed's own in turn, over and
// over, each title led by the item's place in the list ("12. "), so that
// a person or a screenshot tells the rounds apart. A feed without items
// gives an empty list.
PlistValue numberedNewsOf(const PlistValue& feed, std::size_t count);

}  // namespace clubserver
