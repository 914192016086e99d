#pragma once
// Waiting in a Qt test for the main thread's hand-offs (Platform/UI/
// MainThread.h) that were queued before the wait: they run in the order they
// were made, so once one queued now has run, every earlier one has had its
// turn. For checks that something queued did not happen, without a fixed
// wait.

#include "Platform/UI/MainThread.h"

#include <QObject>
#include <QTest>

namespace testsupport {

inline bool waitForEarlierHandoffs(int timeoutMs = 10000) {
    QObject context;
    bool reached = false;
    ui::performOnMainThread(&context, [&] { reached = true; });
    return QTest::qWaitFor([&] { return reached; }, timeoutMs);
}

}  // namespace testsupport
