/*
 * Checks that a change signal gathers the changes marked during one turn of the main queue into
 * one emission. markChanged only leaves the signal pending, and the observers run when
 * MainQueue::drain works off the queue. Each test therefore marks changes first, drains, and then
 * looks at the number of emissions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "Utilities/ChangeSignal.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

// Counts emissions from a queue emptied first, so tasks left by an earlier test are not run here.
// The observer holds this, so the object must stay where it was made.
struct Counted {
    ChangeSignal didChange;
    int emissions = 0;
    Counted() {
        MainQueue::drain();
        didChange.connect([this] { ++emissions; });
    }
};

}  // namespace

TEST(ChangeSignalTest, ManyChangesInOneTurnEmitOnceAfterTheTurn) {
    Counted counted;
    for (int i = 0; i < 100; ++i) counted.didChange.markChanged();
    EXPECT_EQ(counted.emissions, 0) << "nothing is emitted inside the turn";
    EXPECT_TRUE(counted.didChange.isPending());
    MainQueue::drain();
    EXPECT_EQ(counted.emissions, 1);
    EXPECT_FALSE(counted.didChange.isPending());

    // The next turn's change is announced again.
    counted.didChange.markChanged();
    MainQueue::drain();
    EXPECT_EQ(counted.emissions, 2);
}

TEST(ChangeSignalTest, NoChangeNoEmission) {
    Counted counted;
    EXPECT_EQ(MainQueue::drain(), 0u);
    EXPECT_EQ(counted.emissions, 0);
}

TEST(ChangeSignalTest, AChangeMadeByAnObserverIsAnnouncedInALaterEmission) {
    Counted counted;
    int depth = 0;
    bool nested = false;
    counted.didChange.connect([&] {
        // A depth above zero here would mean markChanged had called the observers again from
        // inside this one.
        nested = nested || depth > 0;
        ++depth;
        // Relies on the counting observer, connected earlier, having run already. The first
        // emission sees 1 and marks again, the second sees 2 and stops.
        if (counted.emissions == 1) counted.didChange.markChanged();
        --depth;
    });
    counted.didChange.markChanged();
    MainQueue::drain();
    EXPECT_EQ(counted.emissions, 2);
    EXPECT_FALSE(nested);
}

TEST(ChangeSignalTest, ChangesFromOtherThreadsAreAnnouncedOnceOnTheMainThread) {
    Counted counted;
    bool onMain = false;
    counted.didChange.connect([&] { onMain = MainQueue::isMainThread(); });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) counted.didChange.markChanged();
        });
    for (auto& worker : workers) worker.join();
    MainQueue::drain();
    EXPECT_EQ(counted.emissions, 1);
    EXPECT_TRUE(onMain);
}

TEST(ChangeSignalTest, AnOwnerGoneBeforeTheTurnEmitsNothing) {
    int emissions = 0;
    MainQueue::drain();
    {
        ChangeSignal signal;
        signal.connect([&] { ++emissions; });
        // The signal is destroyed while its emission is still pending, and the drain below must
        // not call the observer.
        signal.markChanged();
    }
    MainQueue::drain();
    EXPECT_EQ(emissions, 0);
}
