#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Window/WindowPlatform.hpp"

namespace brenmoor {

// What the window decides about the names its file choosers return, apart
// from the dialogs that ask: a desktop's chooser hands its raw answer here.
namespace FileChooserDecisions {

// The chosen name with the first pattern's extension when it has none of
// the patterns' extensions ("part" → "part.bmcad"); unchanged without patterns.
std::filesystem::path withRequiredExtension(std::filesystem::path chosen, const std::vector<std::string>& filters);

// The question asked before a save replaces what is at the location (a file,
// or a folder such as a project bundle); none when nothing is there.
std::optional<std::string> replaceQuestion(const std::filesystem::path& location);

// Asks the question; `answer` runs once with whether to replace.
using ReplaceConfirmation = std::function<void(const std::string& question, std::function<void(bool replace)> answer)>;

// Settles the location a save chooser's dialog returned: the required
// extension is added, and a location that exists under the name kept is
// confirmed through `confirm` (the dialog itself asked about the name
// typed, if at all). `chosen` answers the settled location, or nothing when
// replacing was declined.
void settleSaveLocation(const FileChooserRequest& request, const std::filesystem::path& picked,
                        const ReplaceConfirmation& confirm, WindowPlatform::FileChoice chosen);

// The document a file picked in the Open chooser opens: a project bundle
// is picked through its main.py and opens whole.
std::filesystem::path documentToOpen(std::filesystem::path picked);

}  // namespace FileChooserDecisions

}  // namespace brenmoor
