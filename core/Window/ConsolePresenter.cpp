/*
 * Turns the log's entries into the text a console shows and works out the smallest change that
 * brings that text up to date. An update filters the entries by level, walks back from the newest
 * until the character budget is spent, and compares the result with shown_, the record of what the
 * text holds. Each update that changes the text also rewrites this record, so the caller has to
 * carry out the updates it gets, in order. Entries are handed out as pointers into the caller's
 * vector and last only while that vector is left alone.
 */
#include "Window/ConsolePresenter.hpp"

#include <algorithm>
#include <ctime>

namespace brenmoor {

std::vector<const ConsoleLog::Entry*> ConsolePresenter::visibleEntries(
    const std::vector<ConsoleLog::Entry>& entries) const {
    std::vector<const ConsoleLog::Entry*> visible;
    visible.reserve(entries.size());
    for (const auto& entry : entries) {
        // The filter relies on the numeric order of AppLogLevel: a more severe level must have the
        // smaller number, or the Errors choice would let other levels through.
        if (static_cast<int>(entry.level) <= static_cast<int>(minLevel_)) visible.push_back(&entry);
    }
    return visible;
}

int ConsolePresenter::errorCount(const std::vector<ConsoleLog::Entry>& entries) {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const ConsoleLog::Entry& entry) {
        return entry.level == AppLogLevel::error;
    }));
}

std::string ConsolePresenter::prefix(const ConsoleLog::Entry& entry) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(entry.date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char time[16] = {};
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    std::string category = rawValue(entry.category);
    // Cuts or pads to a fixed width, so messages line up. With 8 characters of time, 2 spaces and
    // the final space the prefix is 20 characters, the figure shownCost charges; change both
    // together.
    category.resize(9, ' ');
    return std::string(time) + "  " + category + " ";
}

ConsoleColourRole ConsolePresenter::colourRole(AppLogLevel level) {
    switch (level) {
        case AppLogLevel::error: return ConsoleColourRole::error;
        case AppLogLevel::warning: return ConsoleColourRole::warning;
        case AppLogLevel::info: return ConsoleColourRole::label;
        case AppLogLevel::debug: return ConsoleColourRole::secondaryLabel;
    }
    return ConsoleColourRole::label;
}

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a message is cut: at most the shown maximum, never inside a character.
std::size_t cutPosition(const std::string& message) {
    if (message.size() <= ConsolePresenter::maximumShownMessage) return message.size();
    // Here the message is longer than the maximum, so this index is valid and names the first byte
    // left out. If that byte is the third of a three-byte UTF-8 character, the loop steps back
    // from 16384 to 16382 and leaves the whole character out.
    std::size_t at = ConsolePresenter::maximumShownMessage;
    while (at > 0 && isContinuationByte(message[at])) --at;
    return at;
}

// Characters the text spends on an entry: its prefix, its shown message, its line feed.
std::size_t shownCost(const ConsoleLog::Entry& entry) { return 20 + cutPosition(entry.message) + 1; }

}  // namespace

std::string ConsolePresenter::shownMessage(const ConsoleLog::Entry& entry) {
    const std::size_t cut = cutPosition(entry.message);
    if (cut == entry.message.size()) return entry.message;
    // Counts characters, not bytes, as each UTF-8 character has one byte that is no continuation
    // byte. An ASCII message of 16386 bytes is cut at 16384 and reports 2 more characters.
    const auto rest = std::count_if(entry.message.begin() + static_cast<std::ptrdiff_t>(cut), entry.message.end(),
                                    [](char c) { return !isContinuationByte(c); });
    return entry.message.substr(0, cut) + " … (" + std::to_string(rest) +
           (rest == 1 ? " more character left out)" : " more characters left out)");
}

std::size_t ConsolePresenter::lineCount(const ConsoleLog::Entry& entry) {
    // Only line feeds before the cut count, because nextTextUpdate later tells the text view to
    // remove this many lines, and those must be lines it really shows.
    const std::size_t cut = cutPosition(entry.message);
    return 1 + static_cast<std::size_t>(
                   std::count(entry.message.begin(), entry.message.begin() + static_cast<std::ptrdiff_t>(cut), '\n'));
}

std::string ConsolePresenter::leftOutNote(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " earlier entry left out" : " earlier entries left out");
}

std::size_t ConsolePresenter::firstShown(const std::vector<const ConsoleLog::Entry*>& visible) {
    std::size_t first = visible.size();
    std::size_t spent = 0;
    while (first > 0) {
        // An ASCII message cut at 16384 costs 20 + 16384 + 1 = 16405, so twelve such entries fit
        // the budget with 196860 and a thirteenth is left out.
        const std::size_t cost = shownCost(*visible[first - 1]);
        // The newest entry shows whatever its size.
        if (first < visible.size() && spent + cost > shownTextBudget) break;
        spent += cost;
        --first;
    }
    return first;
}

ConsolePresenter::TextUpdate ConsolePresenter::nextTextUpdate(const std::vector<ConsoleLog::Entry>& entries,
                                                              std::uint64_t cutFromLog) {
    TextUpdate update;
    const auto visible = visibleEntries(entries);
    const std::size_t first = firstShown(visible);
    update.leftOut = cutFromLog + first;
    // False after forgetShownText, which forces the rebuild below even when the level is
    // unchanged.
    const bool sameFilter = hasShownText_ && shownLevel_ == minLevel_;
    // The tests below compare ids by size, so they need ids that grow from older to newer entries.
    // They also demand a rebuild when the left-out count goes from zero to non-zero or back, as
    // the note above the text then appears or vanishes.
    const auto shownID = [&](std::size_t index) { return visible[index]->id; };
    // The text shows the entries from the first to show on, and only newer ones follow.
    const bool continues = sameFilter && !shown_.empty() && first < visible.size() &&
                           shownID(first) >= shown_.front().id && shownID(first) <= shown_.back().id &&
                           visible.back()->id >= shown_.back().id && (update.leftOut == 0) == (shownLeftOut_ == 0);
    if (continues) {
        if (shownID(first) == shown_.front().id && visible.back()->id == shown_.back().id &&
            update.leftOut == shownLeftOut_) {
            return update;
        }
        update.kind = TextUpdate::Kind::append;
        // With entries 5 to 9 shown and 7 now the first, 5 and 6 are dropped. The loop cannot
        // empty shown_, since the first id is at most the last shown one, so back() below is
        // valid.
        while (shown_.front().id < shownID(first)) {
            update.droppedLines += shown_.front().lines;
            shown_.pop_front();
        }
        const std::uint64_t newest = shown_.back().id;
        for (std::size_t index = first; index < visible.size(); ++index) {
            if (visible[index]->id > newest) update.entries.push_back(visible[index]);
        }
    } else if (sameFilter && shown_.empty() && visible.empty() && update.leftOut == shownLeftOut_) {
        return update;
    } else {
        update.kind = TextUpdate::Kind::rebuild;
        shown_.clear();
        update.entries.assign(visible.begin() + static_cast<std::ptrdiff_t>(first), visible.end());
    }
    for (const auto* entry : update.entries) shown_.push_back({entry->id, lineCount(*entry)});
    hasShownText_ = true;
    shownLevel_ = minLevel_;
    shownLeftOut_ = update.leftOut;
    return update;
}

void ConsolePresenter::forgetShownText() {
    // shownLevel_ can keep its old value, because it is read only while hasShownText_ is true.
    hasShownText_ = false;
    shown_.clear();
    shownLeftOut_ = 0;
}

void ConsolePresenter::dragChanged(double translationY) {
    // The translation is the total since the drag began, so it is taken from the remembered start
    // height; using the current height would add earlier movement again. From 150, a translation
    // of -100 gives 250 and -400 stops at 460. Without dragEnded the next drag would still measure
    // from the old start.
    const double start = dragStartHeight_.value_or(height_);
    if (!dragStartHeight_) dragStartHeight_ = height_;
    height_ = std::clamp(start - translationY, minimumHeight, maximumHeight);
    isCollapsed_ = false;
}

}  // namespace brenmoor
