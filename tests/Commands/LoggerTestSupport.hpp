#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/MainQueue.hpp"

// A logger over an empty script and a design whose XY plane carries the
// sketch elements the tests make.
class LoggerFixture : public ::testing::Test {
protected:
    void SetUp() override { brenmoor::MainQueue::markCurrentThreadAsMain(); }

    // A sketch point with its 3D twin on the XY plane.
    std::shared_ptr<brenmoor::Point2D> point(double x, double y) {
        auto p = brenmoor::Point2D::create(x, y);
        p->convert2Dto3D(
            design, design->referenceSystem().xy(), design->referenceSystem().xy()->localFrame().sketch2world);
        points.push_back(p);
        return p;
    }
    std::shared_ptr<brenmoor::Point3D> twin(const std::shared_ptr<brenmoor::Point2D>& p) { return p->point3D.lock(); }

    // The lines after the preamble's four.
    std::vector<std::string> body() const {
        const auto& all = logger->commands();
        std::size_t start = 0;
        if (all.size() >= 4 && all[0] == "# brenmoorcad-format: 1") start = 4;
        return {all.begin() + static_cast<std::ptrdiff_t>(start), all.end()};
    }

    std::shared_ptr<brenmoor::Design> design = brenmoor::Design::create();
    std::shared_ptr<brenmoor::CADCommandLogger> logger = brenmoor::CADCommandLogger::create();
    std::vector<std::shared_ptr<brenmoor::Point2D>> points;  // keeps the 3D twins' owners honest
};
