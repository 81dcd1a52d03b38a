#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ComponentLibrary/ComponentLibrary.hpp"
#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Window/FactoryArguments.hpp"
#include "Window/FactoryRowID.hpp"

namespace brenmoor {

class LibraryModuleScanCache;
class LibraryPreviewController;

// One module of the browser's list: its header and what stands under it.
struct LibraryModuleSection {
    enum class State { scanning, scanned, failed };

    std::string libraryName;
    std::filesystem::path moduleURL;
    std::string moduleName;
    // "<library>/<module>"
    std::string key;
    State state = State::scanning;
    // "gear — v1.4", "shapes/gear — v1.4"; the module name alone while
    // scanning or after a failure.
    std::string header;
    // The module's summary, once scanned.
    std::optional<std::string> tooltip;
    // The factories the search shows.
    std::vector<LibraryFactory> rows;
    // A scanned module without any factory (not one the search emptied).
    bool hasNoFactories = false;
    // The failure's text.
    std::string errorText;
};

// The state of the "Insert from Library" window's content: the discovered
// libraries, each module scanned once when its section is first shown, the
// search, the chosen factory, its parameter values and the requests made
// from them. Main thread only; changes are announced by didChange.
class LibraryBrowserModel : public std::enable_shared_from_this<LibraryBrowserModel> {
public:
    using ModuleScanner =
        std::function<ScannedLibraryModule(const std::filesystem::path& moduleURL, const std::string& libraryName)>;

    struct Options {
        // Absent while the document was never saved: nothing can be inserted.
        std::optional<std::filesystem::path> documentFolder;
        // Reset, marked stale and cancelled as the choice changes; may be null.
        std::shared_ptr<LibraryPreviewController> previewController;
        std::function<void(const LibraryInsertionRequest&)> onInsert;
        // Insert or Cancel asks the host to hide the browser.
        std::function<void()> onDismiss;
        // The program's Python modules (the standard library is their
        // "Library"); empty: the program's own.
        std::function<std::optional<std::filesystem::path>()> resourceFolder;
        // Absent: the default custom-libraries root.
        std::optional<std::filesystem::path> customLibrariesRoot;
        // Empty: the catalog's scan, with the resource folder above.
        ModuleScanner scanModule;
        // Outcomes kept across showings; may be null.
        std::shared_ptr<LibraryModuleScanCache> scanCache;
    };

    static constexpr std::size_t maximumConcurrentScans = 4;
    static constexpr std::string_view title = "Insert from Library";
    static constexpr std::string_view saveFirstText =
        "Save the document first — inserting copies the library file into the document folder.";
    static constexpr std::string_view noLibrariesText =
        "No libraries found. Custom libraries are folders of component modules under";
    static constexpr std::string_view footerText = "Parts are copied into lib/ on insert (copy-on-use).";
    static constexpr std::string_view noSelectionText = "Select a component to insert";
    static constexpr std::string_view noFactoriesText = "No factories (public functions taking cad) found.";
    static constexpr std::string_view scanFailedText = "scan failed";
    static constexpr std::string_view scanningText = "Scanning…";
    static constexpr std::string_view searchPlaceholder = "Search library…";

    static std::shared_ptr<LibraryBrowserModel> create(Options options);
    ~LibraryBrowserModel();
    LibraryBrowserModel(const LibraryBrowserModel&) = delete;
    LibraryBrowserModel& operator=(const LibraryBrowserModel&) = delete;

    ChangeSignal didChange;

    // Discovers the libraries (a later library of a name already listed is
    // not offered: every lookup goes by name).
    void appear();

    const std::vector<ComponentLibrary>& libraries() const { return libraries_; }
    std::vector<LibraryModuleSection> sections() const;
    const std::map<std::string, ScannedLibraryModule>& scannedModules() const { return scannedModules_; }
    const std::map<std::string, std::string>& scanErrors() const { return scanErrors_; }
    bool isScanning(const std::string& key) const { return scanning_.contains(key); }

    // A section came into view: its module is scanned unless it was, or is
    // being, scanned already. At most four scans run at once, on the worker
    // pool; their outcomes come back through the main queue and are kept
    // only while this model lives.
    void sectionShown(const std::string& key);

    // ---- Notices ----
    const std::optional<std::filesystem::path>& documentFolder() const { return options_.documentFolder; }
    // Shown while the document was never saved.
    std::optional<std::string> saveFirstNotice() const;
    // Shown while the program has no standard library, naming where it looked.
    std::optional<std::string> standardLibraryMissingNotice() const;
    // The custom-libraries root as the empty list names it ("~" for home), with "/.".
    std::string customLibrariesRootText() const;

    // ---- Search and choice ----
    const std::string& searchQuery() const { return searchQuery_; }
    void setSearchQuery(std::string query);

    const std::optional<FactoryRowID>& selection() const { return selection_; }
    // Another factory: the preview is reset, the values cleared and the
    // first choice of each required choice parameter filled in.
    void setSelection(std::optional<FactoryRowID> selection);

    struct ResolvedSelection {
        const ComponentLibrary* library;
        const ScannedLibraryModule* module;
        const LibraryFactory* factory;
    };
    std::optional<ResolvedSelection> resolvedSelection(const FactoryRowID& row) const;

    const FactoryArguments::Values& parameterValues() const { return parameterValues_; }
    // Stored as typed; any change marks the preview stale.
    void setParameterValue(const std::string& name, const std::string& text);

    std::vector<LibraryFactoryArgument> currentArguments(const LibraryFactory& factory) const;
    // A document folder, a factory that resolves, and every required value.
    bool canInsert() const;
    // The chosen factory with its arguments once every required value is there.
    std::optional<LibraryPreviewRequest> previewRequest() const;

    // Cancels a running preview, hands the request over and asks to be hidden.
    void performInsert();
    // Asks to be hidden; a running preview goes on.
    void cancel();

private:
    explicit LibraryBrowserModel(Options options);
    struct PendingScan {
        std::string key;
        std::filesystem::path moduleURL;
        std::string libraryName;
    };
    std::optional<LibraryFactoryChoice> currentChoice() const;
    void startScans();
    void scanFinished(const PendingScan& scan, std::optional<std::filesystem::file_time_type> scannedAt,
                      std::optional<ScannedLibraryModule> module, const std::string& failure);
    std::optional<std::filesystem::path> resourceFolder() const;

    Options options_;
    std::vector<ComponentLibrary> libraries_;
    std::map<std::string, ScannedLibraryModule> scannedModules_;
    std::map<std::string, std::string> scanErrors_;
    std::set<std::string> scanning_;
    std::deque<PendingScan> pendingScans_;
    std::size_t runningScans_ = 0;
    std::optional<FactoryRowID> selection_;
    FactoryArguments::Values parameterValues_;
    std::string searchQuery_;
};

}  // namespace brenmoor
