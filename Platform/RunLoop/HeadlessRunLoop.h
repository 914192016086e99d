#pragma once
// A main run loop with a thread of its own: poll(2) over a wake pipe and the
// watched descriptors, with the nearest timer as the poll time-out. Used
// whenever no UI has installed its loop (command-line tools, tests).

#include "Platform/RunLoop/RunLoop.h"

#include <memory>

namespace platform {

// Makes a headless loop whose thread runs until the loop is destroyed: the
// destructor joins it (or, when run on the loop's own thread, lets it end
// after the current function). Work still pending then is dropped unrun.
std::shared_ptr<RunLoop> makeHeadlessRunLoop();

}  // namespace platform
