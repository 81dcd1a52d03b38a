/*
 * Finds the .py copies under a project's lib folder, traces each to the library module its header
 * names, and classes it by comparing the texts and then the versions. Both public functions go
 * through traceCopies, so they judge a copy alike: status only reports the states, while
 * updateOutdated vendors the outdated ones again. Nothing is kept between calls, so each call
 * reads the files anew.
 */
#include "ComponentLibrary/LibraryUpdateService.hpp"

#include "ComponentLibrary/LibraryFiles.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "Utilities/UnicodeText.hpp"

namespace brenmoor::LibraryUpdateService {

namespace fs = std::filesystem;

namespace {

// Every "lib/<folder>/*.py" of the document folder, folders and files in name order.
std::vector<fs::path> vendoredFiles(const fs::path& documentFolder) {
    std::vector<fs::path> files;
    const auto folders = LibraryFiles::entries(documentFolder / "lib", LibraryFiles::isFolder);
    // A project without a readable lib folder simply has no copies; likewise, a library folder
    // that cannot be listed is skipped below and the others still count.
    if (!folders) return files;
    for (const auto& folder : *folders) {
        const auto modules =
            LibraryFiles::entries(folder, [](const fs::directory_entry& e) { return e.path().extension() == ".py"; });
        if (modules) files.insert(files.end(), modules->begin(), modules->end());
    }
    return files;
}

// The pointer leads into the caller's vector and is valid only while that vector is unchanged.
const ComponentLibrary* libraryNamed(const std::vector<ComponentLibrary>& libraries, std::string_view name) {
    for (const auto& library : libraries) {
        if (UnicodeText::equivalent(library.name, name)) return &library;
    }
    return nullptr;
}

// Built from the last two path components with forward slashes: /p/lib/gears/spur.py gives
// "lib/gears/spur.py". updateOutdated matches vendoring reports against this text.
std::string relativePathOf(const fs::path& copy) {
    return "lib/" + copy.parent_path().filename().string() + "/" + copy.filename().string();
}

// A copy's state, with the provenance it was traced through (none for
// copies that could not be traced).
struct TracedCopy {
    VendoredFileStatus status;
    std::optional<LibraryVendoringService::Provenance> provenance;
};

TracedCopy traceCopy(const fs::path& copy, const std::vector<ComponentLibrary>& libraries) {
    // Starts as orphaned, so each early return below leaves that state: an unreadable copy, no
    // header, an unknown library or an unreadable original.
    TracedCopy traced{{relativePathOf(copy), VendoredFileStatus::Orphaned{}}, std::nullopt};
    const auto text = LibraryFiles::readText(copy);
    if (!text) return traced;
    const auto header = LibraryVendoringService::provenance(*text);
    if (!header) return traced;
    const auto* library = libraryNamed(libraries, header->library);
    if (!library) return traced;
    const auto original = LibraryFiles::readText(library->url / (header->module + ".py"));
    if (!original) return traced;
    // Set before any other state is assigned, so an outdated copy always has a provenance;
    // updateOutdated dereferences it without a check.
    traced.provenance = header;
    // The header is taken off first because the library's own file is compared as it stands.
    if (UnicodeText::equivalent(LibraryVendoringService::stripHeader(*text), *original)) {
        traced.status.state = VendoredFileStatus::UpToDate{};
        return traced;
    }
    const auto available = LibraryVendoringService::libraryVersion(*original);
    // The texts differ here, so the version decides: 1.0 on both sides means the copy was edited,
    // 1.0 against 1.2 means it is outdated. A copy that is both counts as outdated.
    if (header->version == available) {
        traced.status.state = VendoredFileStatus::LocallyEdited{};
    } else {
        traced.status.state = VendoredFileStatus::Outdated{header->version, available};
    }
    return traced;
}

std::vector<TracedCopy> traceCopies(const fs::path& documentFolder, const std::vector<ComponentLibrary>& libraries) {
    std::vector<TracedCopy> copies;
    for (const auto& copy : vendoredFiles(documentFolder)) copies.push_back(traceCopy(copy, libraries));
    return copies;
}

}  // namespace

std::vector<VendoredFileStatus> status(const fs::path& documentFolder, const std::vector<ComponentLibrary>& libraries) {
    std::vector<VendoredFileStatus> statuses;
    for (auto& copy : traceCopies(documentFolder, libraries)) statuses.push_back(std::move(copy.status));
    return statuses;
}

LibraryUpdateResult updateOutdated(const fs::path& documentFolder, const std::vector<ComponentLibrary>& libraries) {
    LibraryUpdateResult result;
    // All copies are traced before the first one is rewritten, so the states are not refreshed as
    // files change during the loop.
    for (const auto& copy : traceCopies(documentFolder, libraries)) {
        if (!std::holds_alternative<VendoredFileStatus::Outdated>(copy.status.state)) continue;
        const auto& path = copy.status.relativePath;
        const fs::path relative(path);
        const auto folderName = relative.parent_path().filename().string();
        const auto moduleName = relative.stem().string();
        // Looked up by folder, not by header, since the folder and file name decide which module
        // is vendored. A copy renamed from spur.py to spur2.py still names spur in its header; it
        // fails the check below and is left alone.
        const auto* library = libraryNamed(libraries, folderName);
        // Only the module the copy was compared with may replace it.
        if (!library || !UnicodeText::equivalent(copy.provenance->library, folderName) ||
            !UnicodeText::equivalent(copy.provenance->module, moduleName)) {
            result.notRewritten.push_back(path);
            continue;
        }
        const auto reports =
            LibraryVendoringService::vendor(moduleName, library->url, library->name, documentFolder, true, false);
        // Vendoring returns a list of reports, so the copy counts as rewritten only if one of them
        // says vendored for this very path; otherwise it is listed as not rewritten.
        bool rewritten = false;
        for (const auto& report : reports) {
            if (report.outcome == VendoredFileReport::Outcome::vendored &&
                UnicodeText::equivalent(report.relativePath, path)) {
                rewritten = true;
            }
        }
        (rewritten ? result.rewritten : result.notRewritten).push_back(path);
    }
    return result;
}

}  // namespace brenmoor::LibraryUpdateService
