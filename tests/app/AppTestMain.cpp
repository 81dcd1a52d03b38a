#include <gtest/gtest.h>

#include <QApplication>

#include "Utilities/MainQueue.hpp"

// One application for every test of the window, on Qt's main thread.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    brenmoor::MainQueue::markCurrentThreadAsMain();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
