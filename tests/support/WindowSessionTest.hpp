#pragma once

#include <chrono>
#include <filesystem>

#include "TempFolderTest.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/WindowDocumentSession.hpp"

// A private folder per test whose "settings.json" stands in for the user's
// settings while the test runs. A fixture that drops its windows or sessions
// does so before calling this TearDown, which serves what they left queued.
class WindowSessionTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        previousSettings_ = brenmoor::UserDefaults::standard().file();
        brenmoor::UserDefaults::standard().setFile(folder_ / "settings.json");
    }
    void TearDown() override {
        brenmoor::MainQueue::drain();
        brenmoor::UserDefaults::standard().setFile(previousSettings_);
        TempFolderTest::TearDown();
    }

    // Serves the main queue until the session's run is over.
    static void finish(brenmoor::WindowDocumentSession& session) {
        brenmoor::MainQueue::runUntil(
            [&session] {
                const auto status = session.runStatus();
                return status != brenmoor::WindowRunStatus::running && status != brenmoor::WindowRunStatus::idle;
            },
            std::chrono::seconds(30));
    }

private:
    std::filesystem::path previousSettings_;
};
