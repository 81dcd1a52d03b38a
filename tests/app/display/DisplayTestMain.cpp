#include <gtest/gtest.h>

#include <QApplication>

#include "Utilities/MainQueue.hpp"
#include "Utilities/OwnedThreads.hpp"

// The 3D view's tests on a real X server (run under tools/with-xvfb): one
// application for all of them, on Qt's main thread.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    brenmoor::MainQueue::markCurrentThreadAsMain();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Runs and queues the tests let go end while the application still exists.
    brenmoor::OwnedThreads::joinAll();
    return result;
}
