#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "Utilities/MainQueue.hpp"
#include "Window/WindowDocumentSession.hpp"

// A window's document whose script builds two components out of name order
// (the peg with the anchors tip and base, and Bracket) and places the peg
// twice, as a and b, and Bracket once, as bracket; run once when made.
struct ComponentsDocument {
    static constexpr const char* script = R"(# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

def square(size):
    cad.with_sketch("xy")
    p1 = cad.point2d(0, 0)
    p2 = cad.point2d(size, 0)
    p3 = cad.point2d(size, size)
    p4 = cad.point2d(0, size)
    return region(loop=[cad.line2d(p1, p2), cad.line2d(p2, p3), cad.line2d(p3, p4), cad.line2d(p4, p1)])

with cad.component("peg"):
    peg = cad.extrude("xy", square(10), 20)
    cad.export(peg)
    cad.export_point("tip", cad.point(5, 5, 20))
    cad.export_point("base", cad.point(5, 5, 0))

with cad.component("Bracket"):
    plate = cad.extrude("xy", square(30), 2)
    cad.export(plate)

a = cad.instance("peg", translate=(30, 0, 0))
b = cad.instance("peg", axis=(1, 0, 0), angle=90)
bracket = cad.instance("Bracket")
)";

    std::shared_ptr<brenmoor::WindowDocumentSession> session = brenmoor::WindowDocumentSession::create(
        script, std::nullopt, [] { return std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python"; });

    // Whether the first run ended well.
    bool run() {
        using brenmoor::WindowRunStatus;
        session->startIfNeeded();
        brenmoor::MainQueue::runUntil(
            [this] {
                return session->runStatus() == WindowRunStatus::done || session->runStatus() == WindowRunStatus::failed;
            },
            std::chrono::seconds(60));
        return session->runStatus() == WindowRunStatus::done;
    }
};
