/*
 * Plays a left-button drag on a widget through QTest.
 */
#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>

namespace brenmoor::displaytest {

// A left-button drag in four moves.
inline void dragAcross(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    // Multiplying before dividing makes step 4 land exactly on `to`: 12 px gives 3, 6, 9, 12.
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(widget, from + (to - from) * step / 4);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

}  // namespace brenmoor::displaytest
