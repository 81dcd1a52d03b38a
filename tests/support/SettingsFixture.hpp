#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "Utilities/UserDefaults.hpp"

// Points the shared user defaults at a fresh file in a temporary folder for
// each test, so tests never see each other's settings or the user's own.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("brenmoor-settings-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        previous_ = brenmoor::UserDefaults::standard().file();
        brenmoor::UserDefaults::standard().setFile(folder_ / "settings.json");
    }
    void TearDown() override {
        brenmoor::UserDefaults::standard().setFile(previous_);
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};
