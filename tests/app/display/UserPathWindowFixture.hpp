// The base of the user's paths through a document window under Xvfb: the
// window application of WindowApplicationTest, screen shots, waits that
// serve Qt's loop and a rectangle drawn with the line tool.
#pragma once

#include <QTest>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "DisplayWindowSteps.hpp"
#include "ScreenShots.hpp"
#include "Shell/WindowApplication.hpp"
#include "WindowApplicationTest.hpp"

namespace brenmoor::displaytest {

class UserPathWindowFixture : public WindowApplicationTest {
protected:
    static bool waitFor(const std::function<bool()>& done, int milliseconds = 60000) {
        return QTest::qWaitFor(done, milliseconds);
    }
    // Rounds a rectangle of 300 × 180 points about the widget's centre with
    // the line tool: each drag starts on the previous end, the last ends 5
    // points from the first start; after each the model is let finish.
    static bool dragRectangle(QWidget* canvas, const std::function<bool()>& isIdle) {
        const QPoint c = canvas->rect().center();
        const QPoint corners[] = {c + QPoint(-150, -90), c + QPoint(150, -90), c + QPoint(150, 90),
                                  c + QPoint(-150, 90), c + QPoint(-146, -87)};
        for (std::size_t i = 0; i + 1 < std::size(corners); ++i) {
            dragAcross(canvas, corners[i], corners[i + 1]);
            if (!waitFor(isIdle)) return false;
        }
        return true;
    }
};

}  // namespace brenmoor::displaytest
