#pragma once

#include <memory>
#include <optional>

#include "Shell/WindowApplication.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/UserDefaults.hpp"

// A fixture with the window application over settings of its own in the
// test's private folder; the application and its windows go before the
// folder does.
class WindowApplicationTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
        application_ = std::make_unique<brenmoor::WindowApplication>(*defaults_);
    }
    void TearDown() override {
        application_.reset();
        TempFolderTest::TearDown();
    }

    std::optional<brenmoor::UserDefaults> defaults_;
    std::unique_ptr<brenmoor::WindowApplication> application_;
};
