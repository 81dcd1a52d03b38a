#include "ComponentLibrary/LibraryVendoringService.hpp"

#include <cstdio>
#include <ctime>
#include <set>
#include <system_error>

#include "ComponentLibrary/LibraryFiles.hpp"
#include "Platform/AtomicFile.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/UnicodeText.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

LibraryVendoringError LibraryVendoringError::moduleNotFound(const std::string& module, const std::string& library) {
    return {Kind::moduleNotFound, "Library " + library + " has no module " + module + ".py"};
}

LibraryVendoringError LibraryVendoringError::fileAccess(const std::string& description) {
    return {Kind::fileAccess, description};
}

LibraryVendoringError LibraryVendoringError::notRegularFiles(const std::string& where,
                                                             const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
    return {Kind::notRegularFile, where + ": " + list + (names.size() == 1 ? " is" : " are") +
                                      " a symbolic link or no regular file; nothing is copied through it."};
}

namespace LibraryVendoringService {

namespace {

fs::path moduleFile(const fs::path& libraryFolder, const std::string& name) { return libraryFolder / (name + ".py"); }

// The item itself, links not followed.
fs::file_type vendoringItemType(const fs::path& path) {
    std::error_code unknown;
    return fs::symlink_status(path, unknown).type();
}

bool isPresentButNoRegularFile(const fs::path& path) {
    const auto type = vendoringItemType(path);
    return type != fs::file_type::not_found && type != fs::file_type::regular;
}

std::vector<std::string_view> splitVendoringText(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    auto pieces = splitVendoringText(text, separator);
    std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
    return pieces;
}

// The requested module first, then the siblings it imports, depth first,
// each once; a missing sibling is skipped with a warning. Modules that are
// links or no regular files are refused together, before any is read.
std::vector<std::string> dependencyClosure(const std::string& module, const fs::path& libraryFolder,
                                           const std::string& libraryName) {
    std::vector<std::string> stack{module};
    std::set<std::string> visited;
    std::vector<std::string> names;
    std::vector<std::string> refused;
    while (!stack.empty()) {
        auto name = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(name).second) continue;
        const auto file = moduleFile(libraryFolder, name);
        if (isPresentButNoRegularFile(file)) {
            refused.push_back(name + ".py");
            continue;
        }
        const auto text = LibraryFiles::readText(file);
        if (!text) {
            if (name == module) throw LibraryVendoringError::moduleNotFound(module, libraryName);
            AppLogger::log(AppLogLevel::warning, AppLogCategory::script,
                           "Library " + libraryName + ": " + module + ".py references missing sibling " + name +
                               ".py \xE2\x80\x94 skipped");
            continue;
        }
        names.push_back(name);
        for (auto& imported : relativeImports(*text)) stack.push_back(std::move(imported));
    }
    if (!refused.empty()) throw LibraryVendoringError::notRegularFiles("Library " + libraryName, refused);
    return names;
}

std::vector<std::string> soleModule(const std::string& module, const fs::path& libraryFolder,
                                    const std::string& libraryName) {
    const auto file = moduleFile(libraryFolder, module);
    if (vendoringItemType(file) == fs::file_type::not_found) {
        throw LibraryVendoringError::moduleNotFound(module, libraryName);
    }
    if (isPresentButNoRegularFile(file)) {
        throw LibraryVendoringError::notRegularFiles("Library " + libraryName, {module + ".py"});
    }
    return {module};
}

std::vector<std::string> libraryModules(const std::string& moduleName, const fs::path& libraryFolder,
                                        const std::string& libraryName, bool includeDependencies) {
    return includeDependencies ? dependencyClosure(moduleName, libraryFolder, libraryName)
                               : soleModule(moduleName, libraryFolder, libraryName);
}

// Refuses links on the way to the copies and copies that would land
// outside the document folder once every link is resolved.
void checkVendoringTargets(const fs::path& documentFolder, const std::string& libraryName,
                           const std::vector<std::string>& names) {
    const auto library = "lib/" + libraryName;
    std::vector<std::string> refused;
    for (const auto& folder : {std::string("lib"), library}) {
        const auto type = vendoringItemType(documentFolder / folder);
        if (type != fs::file_type::not_found && type != fs::file_type::directory) refused.push_back(folder);
    }
    for (const auto& name : names) {
        if (isPresentButNoRegularFile(documentFolder / library / (name + ".py"))) {
            refused.push_back(library + "/" + name + ".py");
        }
    }
    if (!refused.empty()) throw LibraryVendoringError::notRegularFiles("The project", refused);
    std::error_code unknown;
    const auto root = fs::weakly_canonical(fs::absolute(documentFolder, unknown), unknown).string() + "/";
    for (const auto& name : names) {
        const auto target =
            fs::weakly_canonical(fs::absolute(documentFolder / library / (name + ".py"), unknown), unknown);
        if (unknown || !target.string().starts_with(root)) {
            throw LibraryVendoringError::notRegularFiles("The project", {library + "/" + name + ".py"});
        }
    }
}

}  // namespace

void checkLibraryModules(const std::string& moduleName, const fs::path& libraryFolder, const std::string& libraryName,
                         bool includeDependencies) {
    libraryModules(moduleName, libraryFolder, libraryName, includeDependencies);
}

std::string currentDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string stamp(std::string_view moduleText, const std::string& library, const std::string& module,
                  const std::string& date) {
    return std::string(headerMarker) + library + "/" + module + " " + libraryVersion(moduleText).value_or("?") +
           " (vendored " + date + ")\n" +
           "# Imported library file \xE2\x80\x94 do not edit; \"Update from Library\" overwrites it.\n\n" +
           std::string(moduleText);
}

std::string stripHeader(std::string_view text) {
    if (!text.starts_with(headerMarker)) return std::string(text);
    auto lines = splitVendoringText(text, '\n');
    lines.erase(lines.begin());
    if (!lines.empty() && lines.front().starts_with('#')) lines.erase(lines.begin());
    if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

std::optional<Provenance> provenance(std::string_view content) {
    if (!content.starts_with(headerMarker)) return std::nullopt;
    auto line = content.substr(headerMarker.size());
    line = line.substr(0, line.find('\n'));
    const auto words = nonEmptyPieces(line, ' ');
    if (words.empty()) return std::nullopt;
    const auto parts = nonEmptyPieces(words[0], '/');
    if (parts.size() != 2) return std::nullopt;
    std::optional<std::string> version;
    if (words.size() > 1 && words[1] != "(vendored") version = std::string(words[1]);
    return Provenance{std::string(parts[0]), std::string(parts[1]), version};
}

std::vector<VendoredFileReport> vendor(const std::string& moduleName, const fs::path& libraryFolder,
                                       const std::string& libraryName, const fs::path& documentFolder, bool force,
                                       bool includeDependencies) {
    const auto names = libraryModules(moduleName, libraryFolder, libraryName, includeDependencies);
    checkVendoringTargets(documentFolder, libraryName, names);
    const auto targetFolder = documentFolder / "lib" / libraryName;
    std::error_code failed;
    fs::create_directories(targetFolder, failed);
    if (failed) {
        throw LibraryVendoringError::fileAccess("Cannot create the folder " + targetFolder.string() + ": " +
                                                failed.message());
    }
    const auto date = currentDate();
    std::vector<VendoredFileReport> reports;
    for (const auto& name : names) {
        const auto source = moduleFile(libraryFolder, name);
        const auto text = LibraryFiles::readText(source);
        if (!text) throw LibraryVendoringError::fileAccess("Cannot read the library module " + source.string());
        const auto target = targetFolder / (name + ".py");
        const auto relativePath = "lib/" + libraryName + "/" + name + ".py";
        const auto existing = LibraryFiles::readText(target);
        if (existing && !force) {
            const bool current = UnicodeText::equivalent(stripHeader(*existing), *text);
            reports.push_back({relativePath, current ? VendoredFileReport::Outcome::alreadyCurrent
                                                     : VendoredFileReport::Outcome::differs});
            continue;
        }
        try {
            AtomicFile::write(target, stamp(*text, libraryName, name, date));
        } catch (const AtomicFileError& error) {
            throw LibraryVendoringError::fileAccess(error.description());
        }
        reports.push_back({relativePath, VendoredFileReport::Outcome::vendored});
    }
    return reports;
}

}  // namespace LibraryVendoringService

}  // namespace brenmoor
