#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// What a copy did to one module file.
struct VendoredFileReport {
    enum class Outcome {
        vendored,        // the copy was written
        alreadyCurrent,  // an existing copy equals the library module; nothing written
        differs,         // an existing copy differs from the library module; nothing written
    };
    // "lib/<library>/<module>.py"
    std::string relativePath;
    Outcome outcome = Outcome::vendored;

    friend bool operator==(const VendoredFileReport&, const VendoredFileReport&) = default;
};

class LibraryVendoringError : public BrenmoorError {
public:
    enum class Kind { moduleNotFound, fileAccess, notRegularFile };

    // "Library <library> has no module <module>.py"
    static LibraryVendoringError moduleNotFound(const std::string& module, const std::string& library);
    // Library modules that are symbolic links or no regular files, or links
    // where the copies would go, by name: nothing is copied through them.
    static LibraryVendoringError notRegularFiles(const std::string& where, const std::vector<std::string>& names);
    // A library module that cannot be read, a folder or copy that cannot be written.
    static LibraryVendoringError fileAccess(const std::string& description);

    Kind kind() const { return kind_; }

private:
    LibraryVendoringError(Kind kind, const std::string& description) : BrenmoorError(description), kind_(kind) {}

    Kind kind_;
};

// Copies library modules into a document folder as "lib/<library>/<module>.py",
// each behind a provenance header naming its library, module, version and
// the day of the copy, so that a project keeps working when its library
// changes or is gone.
namespace LibraryVendoringService {

inline constexpr std::string_view headerMarker = "# brenmoorcad-library: ";

// The first header line read back.
struct Provenance {
    std::string library;
    std::string module;
    // The version token as written ("?" included).
    std::optional<std::string> version;

    friend bool operator==(const Provenance&, const Provenance&) = default;
};

// Copies the module (and, with `includeDependencies`, the modules of its
// library that it imports relatively, each once) into
// `documentFolder`/lib/`libraryName`. An existing copy is rewritten only
// with `force`. Reports in the order handled: the module first, then its
// imports depth first. Only regular files are copied, and only to places
// that lie inside the document folder once links are resolved: a library
// module that is a symbolic link, or a link at "lib", "lib/<library>" or a
// copy's place, refuses the whole copy before anything is written. Throws
// LibraryVendoringError; copies written before a later failure stay.
std::vector<VendoredFileReport> vendor(const std::string& moduleName, const std::filesystem::path& libraryFolder,
                                       const std::string& libraryName, const std::filesystem::path& documentFolder,
                                       bool force, bool includeDependencies);
// The refusals of `vendor` about the library's side (a missing module, a
// module that is a link), checked before a caller writes anything else.
void checkLibraryModules(const std::string& moduleName, const std::filesystem::path& libraryFolder,
                         const std::string& libraryName, bool includeDependencies);

// The sibling modules a module imports: "from .name import …" lines first,
// then the names of "from . import a, b" lines; duplicates stay.
std::vector<std::string> relativeImports(std::string_view moduleText);

// The module text without its provenance header; other texts unchanged.
std::string stripHeader(std::string_view text);
std::optional<Provenance> provenance(std::string_view content);

// The quoted `__library_version__` assigned at the very start of a line.
std::optional<std::string> libraryVersion(std::string_view moduleText);

// The module text behind its header, with the version from the text ("?"
// when it has none) and the given date.
std::string stamp(std::string_view moduleText, const std::string& library, const std::string& module,
                  const std::string& date);
// Today's local date as "yyyy-MM-dd" (Gregorian, ASCII digits).
std::string currentDate();

}  // namespace LibraryVendoringService

}  // namespace brenmoor
