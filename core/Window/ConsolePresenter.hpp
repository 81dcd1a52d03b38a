#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utilities/ConsoleLog.hpp"

namespace brenmoor {

// How a console line's message is coloured: by its level.
enum class ConsoleColourRole { error, warning, label, secondaryLabel };

// One console's view of the application log without a display: its level
// filter, height and collapsed state (each console its own), the texts of
// its lines, and whether newer entries are appended to the text it shows or
// the text is built again (after a clear, a trim or a filter change).
class ConsolePresenter {
public:
    struct FilterChoice {
        std::string_view title;
        AppLogLevel minLevel;
    };
    static constexpr std::array<FilterChoice, 4> filterChoices{{{"Errors", AppLogLevel::error},
                                                                {"Warnings", AppLogLevel::warning},
                                                                {"Info", AppLogLevel::info},
                                                                {"All", AppLogLevel::debug}}};
    static constexpr std::string_view placeholderText =
        "No output yet. Run a script to see execution progress and errors here.";
    static constexpr double initialHeight = 150;
    static constexpr double minimumHeight = 70;
    static constexpr double maximumHeight = 460;
    // The text follows new entries while its end is less than this far below the view.
    static constexpr double nearBottomDistance = 44;

    // What the text view does with the entries visible now.
    struct TextUpdate {
        enum class Kind { unchanged, append, rebuild };
        Kind kind = Kind::unchanged;
        // The entries to append, or all the entries of a rebuilt text.
        std::vector<const ConsoleLog::Entry*> entries;
    };

    // ---- Filter ----
    AppLogLevel minLevel() const { return minLevel_; }
    void setMinLevel(AppLogLevel level) { minLevel_ = level; }
    std::vector<const ConsoleLog::Entry*> visibleEntries(const std::vector<ConsoleLog::Entry>& entries) const;
    // Errors of the whole log, whatever the filter.
    static int errorCount(const std::vector<ConsoleLog::Entry>& entries);

    // ---- Lines ----
    // "14:03:27  mesh      ": the local time, two spaces, the category cut
    // or padded to nine characters, one space.
    static std::string prefix(const ConsoleLog::Entry& entry);
    // The message and its line feed.
    static std::string messageText(const ConsoleLog::Entry& entry) { return entry.message + "\n"; }
    static ConsoleColourRole colourRole(AppLogLevel level);
    static bool isNearBottom(double distanceBelowView) { return distanceBelowView < nearBottomDistance; }

    // Compares the visible entries with those the text shows and records
    // them as shown: newer entries after the same ones are appended,
    // anything else rebuilds the text.
    TextUpdate nextTextUpdate(const std::vector<ConsoleLog::Entry>& entries);
    // The text view was discarded (no visible entry): the next update rebuilds.
    void forgetShownText();

    // ---- Height and collapse ----
    double height() const { return height_; }
    bool isCollapsed() const { return isCollapsed_; }
    void toggleCollapsed() { isCollapsed_ = !isCollapsed_; }
    // A resize drag moved by `translationY` (down positive) since it began:
    // the height from the drag's start, clamped; a collapsed console opens.
    void dragChanged(double translationY);
    void dragEnded() { dragStartHeight_.reset(); }
    // "Show console" / "Hide console".
    std::string_view collapseHelpText() const { return isCollapsed_ ? "Show console" : "Hide console"; }

private:
    AppLogLevel minLevel_ = AppLogLevel::debug;
    double height_ = initialHeight;
    bool isCollapsed_ = false;
    std::optional<double> dragStartHeight_;
    // What the text shows: its first and newest entries, and under which filter.
    std::optional<std::uint64_t> shownFirstID_;
    std::optional<std::uint64_t> shownNewestID_;
    AppLogLevel shownLevel_ = AppLogLevel::debug;
};

}  // namespace brenmoor
