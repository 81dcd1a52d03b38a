/*
 * Checks a table of reports against the exact text of their summary and against both levels of
 * alarm, isSuspicious() and the wider warns().
 */
#include <gtest/gtest.h>

#include "Design/Meshing/MeshValidationReport.hpp"

using namespace brenmoor;

TEST(MeshValidationReport, SummaryListsOnlyTheFaultsPresent) {
    struct Case {
        MeshValidationReport report;
        const char* summary;
        // Winding faults alone leave this false: {1, 0, 0, 12} is not suspicious, yet warns()
        // holds for it.
        bool suspicious;
    };
    // Zero or one component is no fault, so {1, 3, 0} names just its boundary edges, while {3, 12,
    // 0} names both, components first.
    const Case cases[] = {
        {{0, 0, 0}, "Mesh topology looks valid.", false},
        {{1, 0, 0}, "Mesh topology looks valid.", false},
        {{1, 3, 0}, "3 boundary edges", true},
        {{2, 0, 0}, "2 disconnected components", true},
        {{1, 0, 2}, "2 non-manifold edges", true},
        {{3, 12, 0}, "3 disconnected components, 12 boundary edges", true},
        {{4, 6, 1}, "4 disconnected components, 6 boundary edges, 1 non-manifold edges", true},
        {{1, 0, 0, 12}, "12 sides wound against their neighbours", false},
        {{2, 3, 0, 4}, "2 disconnected components, 3 boundary edges, 4 sides wound against their neighbours", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.report.summary(), c.summary);
        EXPECT_EQ(c.report.isSuspicious(), c.suspicious) << c.summary;
        // Sides wound against their neighbours warn as well.
        EXPECT_EQ(c.report.warns(), c.suspicious || c.report.windingFaultCount > 0) << c.summary;
    }
}
