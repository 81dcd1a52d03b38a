/*
 * Tests the auditor that notices model changes no script accounts for. It reduces the design to a
 * text fingerprint, keeps one as the expectation and compares the two when the model has settled.
 * A difference outside a run is logged and marks the logger as having unrecorded edits; a
 * rebaseline takes the present state as the new expectation.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/ScriptModelConsistencyAuditor.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;

namespace {

class ConsistencyAuditorTest : public ::testing::Test {
protected:
    std::shared_ptr<ExtrudedBody> addBody(const std::string& name) {
        auto body = profilebodies::extrusion(design, {}, 5, ExtrusionDirection::positive, 0, name);
        design->bodies().addBody(body);
        return body;
    }
    // Read from the live design at each call, so an expected text must be built after the change
    // it describes. The "c0" is fixed.
    std::string prefix() const {
        return "e" + std::to_string(design->elements().size()) + "|c0|p" +
               std::to_string(design->referenceSystem().list().size());
    }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<CADCommandLogger> logger = CADCommandLogger::create();
    bool running = false;
    // Declared last because members are initialised in order and it takes the design and the
    // logger. The callback reads the flag at each call, so a test can switch a run on and off.
    ScriptModelConsistencyAuditor auditor{design, logger, [this] { return running; }};
};

TEST_F(ConsistencyAuditorTest, TheFingerprintCountsTheStructureAndSortsNamesAsText) {
    EXPECT_EQ(auditor.structuralFingerprint(), prefix() + "|b[]|i[]");
    addBody("b2");
    addBody("b10");
    Point3D::create(design, 1, 2, 3);
    // As text "b10" comes before "b2", since '1' sorts before '2', although it was added later.
    EXPECT_EQ(auditor.structuralFingerprint(), prefix() + "|b[b10,b2]|i[]");
}

TEST_F(ConsistencyAuditorTest, AStructureChangeOutsideARunIsReportedOnce) {
    LogCapture log;
    auto body = addBody("b1");
    auditor.auditAfterModelSettled();  // the first audit only sets the expectation
    const auto before = auditor.structuralFingerprint();
    // Nothing rebaselines after this removal, which is what makes it unrecorded.
    design->bodies().removeBody(body);
    const auto after = auditor.structuralFingerprint();
    auditor.auditAfterModelSettled();
    // The first report takes over the new state as the expectation, so this audit finds no
    // difference and the log keeps one message.
    auditor.auditAfterModelSettled();
    EXPECT_TRUE(logger->hasUnrecordedEdits());
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Unrecorded model edit detected: model structure changed with no script "
                                       "activity (expected " +
                                       before + " \u2192 saw " + after + ")"});
}

TEST_F(ConsistencyAuditorTest, RunsAndRebaselinesExplainChanges) {
    LogCapture log;
    auditor.rebaseline();
    // During a run: audits do nothing, a rebaseline is owed.
    running = true;
    addBody("b1");
    auditor.auditAfterModelSettled();
    auditor.rebaseline();
    EXPECT_TRUE(auditor.pendingRebaseline());
    addBody("b2");
    running = false;
    auditor.auditAfterModelSettled();
    // The audit after the run settled the owed rebaseline, so "b1" and "b2" are both accepted
    // without a report.
    EXPECT_EQ(auditor.expectedFingerprint(), auditor.structuralFingerprint());
    // A recorded edit rebaselines before the audit.
    addBody("b3");
    auditor.rebaseline();
    auditor.auditAfterModelSettled();
    // Moving a point changes no structure.
    auto point = Point3D::create(design, 0, 0, 0);
    // Creating the point did change the structure; without this call the audit below would report
    // the new element, not the moves.
    auditor.rebaseline();
    point->setX(4);
    point->setY(5);
    auditor.auditAfterModelSettled();
    EXPECT_FALSE(logger->hasUnrecordedEdits());
    EXPECT_TRUE(log.messages().empty());
    // A reset forgets the expectation: the next audit only takes one.
    addBody("b4");
    auditor.reset();
    auditor.auditAfterModelSettled();
    EXPECT_FALSE(logger->hasUnrecordedEdits());
}

}  // namespace
