#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>
#include <QTest>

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

int busyBarFramesWithin(int milliseconds) {
    QProgressBar bar;
    bar.setRange(0, 0);
    bar.resize(80, 12);
    AnimationFrameCounter counter;
    bar.installEventFilter(&counter);
    bar.show();
    QTest::qWait(milliseconds);
    return counter.frames;
}

}  // namespace

TEST(StyleAnimationPacerTest, ABusyBarAnimatesAtTheBoundedRate) {
    const int unpaced = busyBarFramesWithin(600);
    StyleAnimationPacer pacer(nullptr, std::chrono::milliseconds(100));
    qApp->installEventFilter(&pacer);
    QElapsedTimer clock;
    clock.start();
    const int paced = busyBarFramesWithin(600);
    const auto elapsed = clock.elapsed();
    qApp->removeEventFilter(&pacer);
    // It still moves, one frame per interval at most.
    EXPECT_GE(paced, 1);
    EXPECT_LE(paced, elapsed / 100 + 1);
    // The style alone asks for far more (unless the machine is starved).
    EXPECT_GT(unpaced, paced) << "unpaced " << unpaced;
}
