#pragma once
// Waiting for club-server's log in a Qt test: the test's event loop keeps
// running meanwhile, since it is what sends the requests waited for.

#include "tests/support/ClubServer.h"

#include <QCoreApplication>

#include <chrono>
#include <string>

namespace testsupport {

inline bool waitForLogServingEvents(const ClubServer& server, const std::string& substring, std::size_t count = 1,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return server.waitForLogCount(substring, count, timeout,
                                  [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

}  // namespace testsupport
