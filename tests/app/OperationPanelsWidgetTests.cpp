/*
 * Checks the offset, boolean and transform panels by typing and clicking as a person would. A
 * panel is given a callback when it is built, and the test's callback records what it is handed.
 * Rejected input leaves the panel open with a message and the callback uncalled; accepted input
 * reaches the callback as parsed values.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "Commands/CADCommandSerializer.hpp"
#include "Panels/BooleanPanel.hpp"
#include "Panels/OffsetPanel.hpp"
#include "Panels/TransformPanel.hpp"

using namespace brenmoor;

namespace operation_panels {

// Types the text into the field as a person would, replacing what was there.
void typeInto(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

TEST(OperationPanelsWidgetTest, OffsetShowsItsMessageAndStaysOpenThenHandsOnTheDistance) {
    std::vector<double> applied;
    OffsetPanel panel([&](double d) { applied.push_back(d); });
    panel.show();
    EXPECT_EQ(panel.distanceField()->text(), "2.0");
    // "-0" does parse as a number, but negative zero equals zero, so the nonzero rule rejects it.
    // Return in the field applies just as the button does.
    typeInto(panel.distanceField(), "-0");
    QTest::keyClick(panel.distanceField(), Qt::Key_Return);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.errorLabel()->isVisible());
    EXPECT_EQ(panel.errorLabel()->text(), "Distance must be a nonzero number");
    // The panel grows to the message: the rows above keep their height.
    EXPECT_GE(panel.height(), panel.sizeHint().height());
    typeInto(panel.distanceField(), "-1.5");
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    // The single entry shows that the rejected attempt did not reach the callback, and that a
    // negative distance is valid.
    EXPECT_EQ(applied, std::vector<double>{-1.5});
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.result(), QDialog::Accepted);
}

TEST(OperationPanelsWidgetTest, CancelAndEscapeApplyNothing) {
    int calls = 0;
    OffsetPanel offset([&](double) { ++calls; });
    offset.show();
    QTest::keyClick(&offset, Qt::Key_Escape);
    EXPECT_FALSE(offset.isVisible());
    TransformPanel transform({"XY"}, [&](const BodyTransformSpec&, bool) { ++calls; });
    transform.show();
    QTest::mouseClick(transform.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(transform.isVisible());
    EXPECT_EQ(calls, 0);
}

TEST(OperationPanelsWidgetTest, BooleanBlendsOnlyBetweenTwoBodies) {
    std::optional<BooleanPanelModel::Values> applied;
    BooleanPanel panel(2, [&](CSGOperation o, BlendMode b, double r) { applied = BooleanPanelModel::Values{o, b, r}; });
    panel.show();
    EXPECT_EQ(panel.titleLabel()->text(), "Combine 2 Bodies");
    EXPECT_FALSE(panel.radiusField()->isVisible());
    // Button ids stand for the choices: for the blend 0 is sharp and 1 is smooth, and for the
    // operation 1 is difference, with union chosen at the start.
    QTest::mouseClick(panel.blendSegments()->button(1), Qt::LeftButton);
    EXPECT_TRUE(panel.radiusField()->isVisible());
    typeInto(panel.radiusField(), "abc");
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    EXPECT_EQ(panel.errorLabel()->text(), "Radius must be a positive number");
    EXPECT_FALSE(applied);
    // Spaces around the number are accepted: " 2.5 " arrives as 2.5.
    typeInto(panel.radiusField(), " 2.5 ");
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    EXPECT_EQ(applied, (BooleanPanelModel::Values{CSGOperation::union_, BlendMode::smooth, 2.5}));

    // Starts with two bodies so that a blend can be picked before the count goes up to three.
    BooleanPanel three(2, [&](CSGOperation o, BlendMode b, double r) { applied = BooleanPanelModel::Values{o, b, r}; });
    three.show();
    QTest::mouseClick(three.blendSegments()->button(2), Qt::LeftButton);
    QTest::mouseClick(three.operationSegments()->button(1), Qt::LeftButton);
    EXPECT_TRUE(three.differenceNote()->isVisible());
    // At three bodies the chosen blend falls back to sharp and the radius field is hidden. The
    // radius handed on is then 0, while the operation chosen before is kept.
    three.setSelectedCount(3);
    EXPECT_TRUE(three.blendSegments()->button(0)->isChecked());
    EXPECT_FALSE(three.blendSegments()->button(1)->isEnabled());
    EXPECT_TRUE(three.blendNote()->isVisible());
    EXPECT_FALSE(three.radiusField()->isVisible());
    QTest::mouseClick(three.actionButton(), Qt::LeftButton);
    EXPECT_EQ(applied, (BooleanPanelModel::Values{CSGOperation::difference, BlendMode::sharp, 0}));

    BooleanPanel one(1, [](CSGOperation, BlendMode, double) {});
    EXPECT_FALSE(one.actionButton()->isEnabled());
}

TEST(OperationPanelsWidgetTest, TransformRotateDefaultsAndItsMessages) {
    std::optional<std::pair<std::string, bool>> applied;
    TransformPanel panel({"XY", "YZ", "ZX"}, [&](const BodyTransformSpec& spec, bool hide) {
        // The spec is turned into its script command, so one string comparison covers the
        // operation and its values.
        applied = std::pair{CADCommandSerializer::transform("t", "body1", spec), hide};
    });
    panel.show();
    EXPECT_EQ(panel.mirrorPlanePicker()->currentText(), "XY");
    QTest::mouseClick(panel.kindSegments()->button(1), Qt::LeftButton);
    // The other two axis parts start at 0, so a 0 here gives (0, 0, 0), which has no direction.
    typeInto(panel.field("az"), "0");
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    EXPECT_EQ(panel.errorLabel()->text(), "Axis must be non-zero");
    EXPECT_TRUE(panel.isVisible());
    typeInto(panel.field("az"), "1");
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->first, "t = cad.rotate(body1, axis=(0, 0, 1), angle=90, center=(0, 0, 0))");
    EXPECT_FALSE(applied->second);

    TransformPanel move({}, [&](const BodyTransformSpec& spec, bool hide) {
        applied = std::pair{CADCommandSerializer::transform("t", "body1", spec), hide};
    });
    move.show();
    // A decimal comma is rejected, not read as 1.5 or cut to 1.
    typeInto(move.field("dx"), "1,5");
    QTest::mouseClick(move.actionButton(), Qt::LeftButton);
    EXPECT_EQ(move.errorLabel()->text(), "Enter numeric offsets");
    // Copy never hides, even with the box ticked under another operation.
    QTest::mouseClick(move.hideOriginalBox(), Qt::LeftButton);
    QTest::mouseClick(move.kindSegments()->button(4), Qt::LeftButton);
    EXPECT_FALSE(move.hideOriginalBox()->isVisible());
    // The bad dx was left in its field, but copy needs no offsets and applies. The command differs
    // from the rotation recorded earlier, which shows that this panel's callback ran.
    QTest::mouseClick(move.actionButton(), Qt::LeftButton);
    EXPECT_EQ(applied->first, "t = cad.copy(body1)");
    EXPECT_FALSE(applied->second);
}

}  // namespace operation_panels
