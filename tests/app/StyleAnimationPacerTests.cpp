#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>
#include <QTest>
#include <functional>

#include "Bridge/StyleAnimationPacer.hpp"

using namespace brenmoor;

namespace {

// Counts the animation frames that reach the bar past the application's filters.
class AnimationFrameCounter : public QObject {
public:
    int frames = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleAnimationUpdate) ++frames;
        return false;
    }
};

// The frames a busy bar received, and over how long.
struct Frames {
    int count = 0;
    qint64 elapsed = 0;
};

// Shows a busy bar and serves its events for `milliseconds`, then until
// `enough` holds (however late a loaded machine runs its timers, within ten
// seconds).
Frames busyBarFrames(int milliseconds, const std::function<bool(const Frames&)>& enough) {
    QProgressBar bar;
    bar.setRange(0, 0);
    bar.resize(80, 12);
    AnimationFrameCounter counter;
    bar.installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    bar.show();
    const auto frames = [&] { return Frames{counter.frames, clock.elapsed()}; };
    QTest::qWait(milliseconds);
    (void)QTest::qWaitFor([&] { return enough(frames()); }, 10000);
    return frames();
}

// More frames than the pacer would let through in the same time.
bool beyondThePace(const Frames& frames) { return frames.count > frames.elapsed / 100 + 1; }

}  // namespace

TEST(StyleAnimationPacerTest, ABusyBarAnimatesAtTheBoundedRate) {
    // The style alone asks for more.
    const Frames unpaced = busyBarFrames(0, beyondThePace);
    EXPECT_TRUE(beyondThePace(unpaced)) << unpaced.count << " frames in " << unpaced.elapsed << " ms";
    StyleAnimationPacer pacer(nullptr, std::chrono::milliseconds(100));
    qApp->installEventFilter(&pacer);
    const Frames paced = busyBarFrames(600, [](const Frames& frames) { return frames.count >= 1; });
    qApp->removeEventFilter(&pacer);
    // It still moves, one frame per interval at most.
    EXPECT_GE(paced.count, 1);
    EXPECT_LE(paced.count, paced.elapsed / 100 + 1) << "in " << paced.elapsed << " ms";
}
