// A fixture for the window's user paths: a private folder, its settings
// file and the desktop application over it, gone after each test.
#pragma once

#include <memory>
#include <optional>

#include "Shell/WindowApplication.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/UserDefaults.hpp"

namespace brenmoor::displaytest {

class WindowApplicationTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
        application_ = std::make_unique<WindowApplication>(*defaults_);
    }
    void TearDown() override {
        application_.reset();
        TempFolderTest::TearDown();
    }

    std::optional<UserDefaults> defaults_;
    std::unique_ptr<WindowApplication> application_;
};

}  // namespace brenmoor::displaytest
