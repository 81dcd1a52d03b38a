#pragma once

#include <array>
#include <cstdint>
#include <deque>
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
// the text is built again (after a clear or a filter change).
//
// The text holds what a text view lays out in a moment: the newest visible
// entries up to shownTextBudget characters, each message cut after
// maximumShownMessage characters. What the log cut away or the text leaves
// out is counted in a note above the first line, so a script printing
// megabytes costs the window no more than a screenful of text.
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
    // Characters of message the text holds at most, prefixes and line feeds included.
    static constexpr std::size_t shownTextBudget = 200000;
    // A longer message shows its start and how much of it was left out.
    static constexpr std::size_t maximumShownMessage = 16384;

    // What the text view does with the entries visible now.
    struct TextUpdate {
        enum class Kind { unchanged, append, rebuild };
        Kind kind = Kind::unchanged;
        // The entries to append, or all the entries of a rebuilt text.
        std::vector<const ConsoleLog::Entry*> entries;
        // Appending: lines at the text's start (under the note) to remove first.
        std::size_t droppedLines = 0;
        // Visible entries the text leaves out; the note above the text counts them.
        std::uint64_t leftOut = 0;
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
    // The message as shown (cut when too long) and its line feed.
    static std::string messageText(const ConsoleLog::Entry& entry) { return shownMessage(entry) + "\n"; }
    static std::string shownMessage(const ConsoleLog::Entry& entry);
    // The text's lines an entry takes: one, and one more per line feed of its shown message.
    static std::size_t lineCount(const ConsoleLog::Entry& entry);
    // "1 earlier entry left out", "9040 earlier entries left out".
    static std::string leftOutNote(std::uint64_t count);
    static ConsoleColourRole colourRole(AppLogLevel level);
    static bool isNearBottom(double distanceBelowView) { return distanceBelowView < nearBottomDistance; }

    // Compares the entries to show with those the text shows and records
    // them as shown: newer entries after the same ones are appended (older
    // ones falling off the text's start), anything else rebuilds the text.
    // `cutFromLog` counts the visible entries the log itself has cut away.
    TextUpdate nextTextUpdate(const std::vector<ConsoleLog::Entry>& entries, std::uint64_t cutFromLog = 0);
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
    struct ShownEntry {
        std::uint64_t id;
        std::size_t lines;
    };
    // Where the newest visible entries the text can hold begin.
    static std::size_t firstShown(const std::vector<const ConsoleLog::Entry*>& visible);

    // What the text shows: its entries, oldest first, under which filter, and its note.
    bool hasShownText_ = false;
    std::deque<ShownEntry> shown_;
    AppLogLevel shownLevel_ = AppLogLevel::debug;
    std::uint64_t shownLeftOut_ = 0;
};

}  // namespace brenmoor
