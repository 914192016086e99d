#pragma once
// Cache policy bits of a load: the request queue's and the photo browser's
// models use the same ones.

namespace ui {

enum CachePolicy : int {
    CachePolicyNone = 0,     // the network only; nothing stored
    CachePolicyMemory = 1,   // what memory holds first
    CachePolicyDisk = 2,     // a fresh stored copy first; network bodies stored
    CachePolicyNetwork = 4,  // load from the network
    CachePolicyDefault = CachePolicyMemory | CachePolicyDisk | CachePolicyNetwork,
};

}  // namespace ui
