#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Document/DocumentSession.hpp"
#include "FakeWindowPlatform.hpp"
#include "SettingsFixture.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowActionMenus.hpp"
#include "Window/WindowAlerts.hpp"
#include "Window/WindowDocumentSession.hpp"

// A window's document session over a script, with its settings and files in
// a private folder; runs the script and serves the main queue in between.
class WindowActionFixture : public SettingsFixture {
protected:
    static constexpr const char* preamble = "from brenmoorcad import *\ncad = ZurizireVEZ()\n";
    // A 10 × 10 square on XY extruded by 4 into `body`.
    static std::string blockLines(const std::string& body, const std::string& indent = "") {
        std::string out;
        for (const char* line : {"cad.with_sketch(\"xy\")", "a = cad.point2d(0, 0)", "b = cad.point2d(10, 0)",
                                 "c = cad.point2d(10, 10)", "d = cad.point2d(0, 10)", "ab = cad.line2d(a, b)",
                                 "bc = cad.line2d(b, c)", "cd = cad.line2d(c, d)", "da = cad.line2d(d, a)"}) {
            out += indent + line + "\n";
        }
        return out + indent + body + " = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 4)\n";
    }

    void TearDown() override {
        windows_.clear();
        sessions_.clear();
        brenmoor::MainQueue::drain();
        SettingsFixture::TearDown();
    }

    std::shared_ptr<brenmoor::WindowDocumentSession> open(std::string text,
                                                          std::optional<std::filesystem::path> url = std::nullopt) {
        auto session = brenmoor::WindowDocumentSession::create(
            std::move(text), std::move(url), [] { return std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python"; });
        sessions_.push_back(session);
        // The logger takes the text on start; an untitled script runs at
        // once, a saved one waits for consent.
        session->startIfNeeded();
        serveUntil([&session] { return session->isRequestingScriptConsent() || ended(*session); });
        return session;
    }
    // A window over the session of `open`, on the fake desktop.
    std::shared_ptr<brenmoor::DocumentWindowState> window(std::string text,
                                                          std::optional<std::filesystem::path> url = std::nullopt) {
        auto state = brenmoor::DocumentWindowState::create(open(std::move(text), std::move(url)), platform_);
        windows_.push_back(state);
        return state;
    }
    // Answers the window's alert as its button would ("Cancel" is also what Escape does).
    static void press(const std::shared_ptr<brenmoor::DocumentWindowState>& state, const std::string& alertId,
                      const std::string& button) {
        for (const auto& alert :
             brenmoor::WindowAlerts::current(state, brenmoor::WindowActionMenus::alertHandlers(state))) {
            if (alert.id != alertId) continue;
            for (const auto& candidate : alert.buttons) {
                if (candidate.title != button) continue;
                candidate.action();
                return;
            }
        }
        ADD_FAILURE() << "no alert " << alertId << " with " << button;
    }
    static bool ended(const brenmoor::WindowDocumentSession& session) {
        const auto status = session.runStatus();
        return status != brenmoor::WindowRunStatus::running && status != brenmoor::WindowRunStatus::idle;
    }
    // Runs the whole script and serves the queue until the run is over.
    static void runToEnd(brenmoor::WindowDocumentSession& session) {
        session.run();
        serveUntil([&session] { return ended(session); });
    }
    // Analyses the script now and waits until it counts as a component being edited.
    static bool becomesComponentEdit(brenmoor::WindowDocumentSession& session) {
        session.documentSession().refreshComponentEditMode();
        return serveUntil([&session] { return session.documentSession().componentEdit().editing; });
    }
    template <typename Predicate>
    static bool serveUntil(Predicate done) {
        return brenmoor::MainQueue::runUntil(done, std::chrono::seconds(30));
    }
    static std::string lastLine(brenmoor::WindowDocumentSession& session) {
        const auto& lines = session.documentSession().commandLogger()->commands();
        return lines.empty() ? std::string() : lines.back();
    }
    std::filesystem::path writeFile(const std::filesystem::path& relative, const std::string& text) {
        const auto path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::shared_ptr<brenmoor::FakeWindowPlatform> platform_ = std::make_shared<brenmoor::FakeWindowPlatform>();
    std::vector<std::shared_ptr<brenmoor::DocumentWindowState>> windows_;
    std::vector<std::shared_ptr<brenmoor::WindowDocumentSession>> sessions_;
};
