#include "Window/ConsolePresenter.hpp"

#include <algorithm>
#include <ctime>

namespace brenmoor {

std::vector<const ConsoleLog::Entry*> ConsolePresenter::visibleEntries(
    const std::vector<ConsoleLog::Entry>& entries) const {
    std::vector<const ConsoleLog::Entry*> visible;
    visible.reserve(entries.size());
    for (const auto& entry : entries) {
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

ConsolePresenter::TextUpdate ConsolePresenter::nextTextUpdate(const std::vector<ConsoleLog::Entry>& entries) {
    TextUpdate update;
    auto visible = visibleEntries(entries);
    const std::optional<std::uint64_t> first = visible.empty() ? std::nullopt : std::optional(visible.front()->id);
    const std::optional<std::uint64_t> newest = visible.empty() ? std::nullopt : std::optional(visible.back()->id);
    const bool sameStart = shownFirstID_ && first == shownFirstID_ && shownLevel_ == minLevel_;
    if (sameStart && newest == shownNewestID_) return update;
    if (sameStart) {
        // Entries only grow at the end while the first one stays.
        const auto after = std::find_if(visible.begin(), visible.end(),
                                        [&](const ConsoleLog::Entry* entry) { return entry->id > *shownNewestID_; });
        update.kind = TextUpdate::Kind::append;
        update.entries.assign(after, visible.end());
    } else {
        update.kind = TextUpdate::Kind::rebuild;
        update.entries = std::move(visible);
    }
    shownFirstID_ = first;
    shownNewestID_ = newest;
    shownLevel_ = minLevel_;
    return update;
}

void ConsolePresenter::forgetShownText() {
    shownFirstID_.reset();
    shownNewestID_.reset();
}

void ConsolePresenter::dragChanged(double translationY) {
    const double start = dragStartHeight_.value_or(height_);
    if (!dragStartHeight_) dragStartHeight_ = height_;
    height_ = std::clamp(start - translationY, minimumHeight, maximumHeight);
    isCollapsed_ = false;
}

}  // namespace brenmoor
