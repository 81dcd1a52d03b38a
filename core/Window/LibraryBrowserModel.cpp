/*
 * Turns the discovered component libraries into a list of module sections, and a chosen factory
 * into preview and insert requests. appear() fills libraries_; as sections come into view,
 * sectionShown() takes an outcome from the cache or queues a scan, startScans() runs it on the
 * worker pool, and scanFinished() files the result on the main queue and starts the next. The
 * library/module key ties a section, its scan and its outcome together, so it must be built alike
 * everywhere. sections() keeps nothing: it derives the list afresh from libraries_, the two
 * outcome maps and the search.
 */
#include "Window/LibraryBrowserModel.hpp"

#include <algorithm>
#include <cstdlib>

#include "Commands/PythonResources.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "Utilities/AppLogSource.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkerPool.hpp"
#include "Window/LibraryListFilter.hpp"
#include "Window/LibraryModuleScanCache.hpp"
#include "Window/LibraryPreviewController.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

// Drops the folder and the last extension only: "shapes/gear.py" gives "gear".
std::string moduleNameOf(const fs::path& moduleURL) { return moduleURL.stem().string(); }

// "~" stands for the home folder, as the user knows it.
std::string homeAbbreviated(const fs::path& path) {
    // With HOME unset or empty the path is returned in full.
    const char* home = std::getenv("HOME");
    const std::string text = path.string();
    if (home && *home) {
        const std::string prefix = fs::path(home).lexically_normal().string();
        if (text == prefix) return "~";
        // The added slash keeps a sibling folder out: with a home of "/home/user",
        // "/home/user/parts" becomes "~/parts" while "/home/user2" stays as it is.
        if (text.starts_with(prefix + "/")) return "~" + text.substr(prefix.size());
    }
    return text;
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. The model must be owned by a
// shared_ptr, since startScans() takes weak_from_this().
std::shared_ptr<LibraryBrowserModel> LibraryBrowserModel::create(Options options) {
    return std::shared_ptr<LibraryBrowserModel>(new LibraryBrowserModel(std::move(options)));
}

LibraryBrowserModel::LibraryBrowserModel(Options options) : options_(std::move(options)) {}

LibraryBrowserModel::~LibraryBrowserModel() = default;

std::optional<fs::path> LibraryBrowserModel::resourceFolder() const {
    return options_.resourceFolder ? options_.resourceFolder() : PythonResources::folder();
}

void LibraryBrowserModel::appear() {
    // Built aside and handed over whole. Outcomes of earlier scans stay in their maps, so a module
    // already scanned by this model is not scanned again.
    std::vector<ComponentLibrary> offered;
    for (auto& library : ComponentLibraryCatalog::discoverLibraries(options_.customLibrariesRoot, resourceFolder())) {
        // The first library discovered under a name wins, so the order of discovery decides which
        // one is offered.
        const bool taken = std::any_of(
            offered.begin(), offered.end(), [&](const ComponentLibrary& other) { return other.name == library.name; });
        if (!taken) offered.push_back(std::move(library));
    }
    didChange.assign(libraries_, std::move(offered));
}

// ---- Sections and scans ----

std::vector<LibraryModuleSection> LibraryBrowserModel::sections() const {
    std::vector<LibraryModuleSection> result;
    for (const auto& library : libraries_) {
        for (const auto& url : library.moduleURLs) {
            LibraryModuleSection section;
            section.libraryName = library.name;
            section.moduleURL = url;
            section.moduleName = moduleNameOf(url);
            section.key = library.name + "/" + section.moduleName;
            section.header = section.moduleName;
            // A module with no outcome yet keeps the default state, scanning, even while its scan
            // still waits in the queue or was never asked for.
            if (const auto scanned = scannedModules_.find(section.key); scanned != scannedModules_.end()) {
                const auto& module = scanned->second;
                section.state = LibraryModuleSection::State::scanned;
                // The standard library's modules show their bare name; the key holds the library
                // name in both cases.
                if (!library.isStandard) section.header = library.name + "/" + section.moduleName;
                if (module.version) section.header += " — v" + *module.version;
                section.tooltip = module.summary;
                section.hasNoFactories = module.factories.empty();
                section.rows = LibraryListFilter::visibleFactories(
                    section.moduleName, module.summary, module.factories, searchQuery_);
            } else if (const auto failed = scanErrors_.find(section.key); failed != scanErrors_.end()) {
                section.state = LibraryModuleSection::State::failed;
                section.errorText = failed->second;
            }
            result.push_back(std::move(section));
        }
    }
    return result;
}

void LibraryBrowserModel::sectionShown(const std::string& key) {
    // Makes repeated calls for the same section harmless. A failed module counts as done as well,
    // so this model does not try it again.
    if (scannedModules_.contains(key) || scanErrors_.contains(key) || scanning_.contains(key)) return;
    for (const auto& library : libraries_) {
        for (const auto& url : library.moduleURLs) {
            if (library.name + "/" + moduleNameOf(url) != key) continue;
            // The cache answers only while the file's modification time is unchanged; otherwise
            // the module goes on to a new scan.
            if (options_.scanCache) {
                if (auto kept = options_.scanCache->lookup(url, library.name)) {
                    if (auto* module = std::get_if<ScannedLibraryModule>(&*kept)) {
                        scannedModules_[key] = std::move(*module);
                    } else {
                        scanErrors_[key] = std::get<std::string>(*kept);
                    }
                    didChange.markChanged();
                    return;
                }
            }
            // Entered before the scan starts, so that a second call finds the key even while the
            // scan is only queued.
            scanning_.insert(key);
            pendingScans_.push_back({key, url, library.name});
            startScans();
            return;
        }
    }
}

// Fills the free slots from the front of the queue. It is called after each new entry and after
// each finished scan: with six modules queued four start, and when one ends the count falls to
// three and the fifth starts.
void LibraryBrowserModel::startScans() {
    while (runningScans_ < maximumConcurrentScans && !pendingScans_.empty()) {
        auto scan = std::move(pendingScans_.front());
        pendingScans_.pop_front();
        ++runningScans_;
        ModuleScanner scanner = options_.scanModule;
        if (!scanner) {
            // The resource folder is read here, on the calling thread, and captured by value, so
            // the worker does not touch the model's options.
            scanner = [resources = resourceFolder()](const fs::path& url, const std::string& library) {
                return ComponentLibraryCatalog::scanModule(url, library, resources);
            };
        }
        // Held weakly, so a running scan does not keep a closed browser's model alive.
        std::weak_ptr<LibraryBrowserModel> weakSelf = weak_from_this();
        WorkerPool::shared().async([weakSelf, scan = std::move(scan), scanner = std::move(scanner)] {
            // Taken before the module is read: a file changed during its scan then has a newer
            // time than the stored one, and the next lookup misses.
            const auto scannedAt = LibraryModuleScanCache::modificationTime(scan.moduleURL);
            std::optional<ScannedLibraryModule> module;
            std::string failure;
            try {
                module = scanner(scan.moduleURL, scan.libraryName);
            } catch (const std::exception& error) {
                // An exception must not leave the worker's task; its text travels on beside an
                // empty module, which marks the failure.
                failure = error.what();
            }
            // The maps, the cache and the counter have no lock, so the outcome is filed on the
            // main queue. If the model is gone by then, it is dropped and does not reach the cache
            // either.
            MainQueue::post([weakSelf, scan, scannedAt, module = std::move(module), failure] {
                if (const auto self = weakSelf.lock()) self->scanFinished(scan, scannedAt, module, failure);
            });
        });
    }
}

void LibraryBrowserModel::scanFinished(const PendingScan& scan, std::optional<fs::file_time_type> scannedAt,
                                       std::optional<ScannedLibraryModule> module, const std::string& failure) {
    // The slot is given back before startScans() at the end, which could otherwise not use it for
    // the next module.
    --runningScans_;
    scanning_.erase(scan.key);
    if (module) {
        // Without a modification time the outcome is not cached, as a later lookup would have
        // nothing to compare.
        if (options_.scanCache && scannedAt) {
            options_.scanCache->store(scan.moduleURL, scan.libraryName, *scannedAt, *module);
        }
        // Moved only after the cache has been given the module above.
        scannedModules_[scan.key] = std::move(*module);
    } else {
        const AppLogSources::Scope browser(AppLogSource::libraryBrowser);
        // The log gets the real reason; the list and the cache get only the fixed short text.
        AppLogger::warning(AppLogCategory::script, "Library scan failed for " + scan.key + ": " + failure);
        // Failures are cached too, so showing the browser again does not repeat a failing scan
        // until the file changes.
        if (options_.scanCache && scannedAt) {
            options_.scanCache->store(scan.moduleURL, scan.libraryName, *scannedAt, std::string(scanFailedText));
        }
        scanErrors_[scan.key] = std::string(scanFailedText);
    }
    didChange.markChanged();
    startScans();
}

// ---- Notices ----

std::optional<std::string> LibraryBrowserModel::saveFirstNotice() const {
    if (options_.documentFolder) return std::nullopt;
    return std::string(saveFirstText);
}

std::optional<std::string> LibraryBrowserModel::standardLibraryMissingNotice() const {
    const auto resources = resourceFolder();
    if (ComponentLibraryCatalog::standardLibraryURL(resources)) return std::nullopt;
    // With a resource folder "/opt/app" the notice names "/opt/app/Library"; without one it can
    // only name "Library".
    const std::string place = resources ? (*resources / "Library").string() : std::string("Library");
    return "Standard library missing from this build (" + place + "). Rebuild the program.";
}

std::string LibraryBrowserModel::customLibrariesRootText() const {
    const auto root = options_.customLibrariesRoot.value_or(ComponentLibraryCatalog::defaultCustomLibrariesRoot());
    return homeAbbreviated(root.lexically_normal()) + "/.";
}

// ---- Search and choice ----

void LibraryBrowserModel::setSearchQuery(std::string query) { didChange.assign(searchQuery_, std::move(query)); }

void LibraryBrowserModel::setSelection(std::optional<FactoryRowID> selection) {
    // Choosing the same row again must not wipe the values already typed.
    if (selection == selection_) return;
    selection_ = std::move(selection);
    if (options_.previewController) options_.previewController->reset();
    // Values are keyed by parameter name alone, so an old one would pass to a parameter of the
    // same name in the next factory.
    parameterValues_.clear();
    if (selection_) {
        // A row whose library or module is not known yet gets no preselected values.
        if (const auto resolved = resolvedSelection(*selection_)) {
            FactoryArguments::preselectRequiredChoices(*resolved->factory, parameterValues_);
        }
    }
    didChange.markChanged();
}

// The pointers lead into libraries_ and scannedModules_. Use them at once and do not keep them:
// appear() replaces the libraries, and a later scan may add to or overwrite the modules.
std::optional<LibraryBrowserModel::ResolvedSelection> LibraryBrowserModel::resolvedSelection(
    const FactoryRowID& row) const {
    const auto library = std::find_if(libraries_.begin(), libraries_.end(),
                                      [&](const ComponentLibrary& candidate) { return candidate.name == row.library; });
    if (library == libraries_.end()) return std::nullopt;
    const auto module = scannedModules_.find(row.moduleKey());
    if (module == scannedModules_.end()) return std::nullopt;
    for (const auto& factory : module->second.factories) {
        if (factory.name == row.factoryName) return ResolvedSelection{&*library, &module->second, &factory};
    }
    return std::nullopt;
}

void LibraryBrowserModel::setParameterValue(const std::string& name, const std::string& text) {
    const auto found = parameterValues_.find(name);
    // Writing the same text again leaves the preview fresh. An empty text for a name without an
    // entry is stored and counts as a change.
    if (found != parameterValues_.end() && found->second == text) return;
    parameterValues_[name] = text;
    if (options_.previewController) options_.previewController->markStale();
    didChange.markChanged();
}

std::vector<LibraryFactoryArgument> LibraryBrowserModel::currentArguments(const LibraryFactory& factory) const {
    return FactoryArguments::current(factory, parameterValues_);
}

// Needs only a selection that resolves; whether the required values are filled is asked in
// previewRequest().
std::optional<LibraryFactoryChoice> LibraryBrowserModel::currentChoice() const {
    if (!selection_) return std::nullopt;
    const auto resolved = resolvedSelection(*selection_);
    if (!resolved) return std::nullopt;
    return LibraryFactoryChoice{
        *resolved->library, *resolved->module, *resolved->factory, currentArguments(*resolved->factory)};
}

bool LibraryBrowserModel::canInsert() const { return options_.documentFolder && previewRequest().has_value(); }

std::optional<LibraryPreviewRequest> LibraryBrowserModel::previewRequest() const {
    if (!selection_) return std::nullopt;
    const auto resolved = resolvedSelection(*selection_);
    if (!resolved || !FactoryArguments::requiredValuesFilled(*resolved->factory, parameterValues_)) {
        return std::nullopt;
    }
    // The choice is present here, because the same selection resolved just above and nothing
    // changed in between.
    return LibraryPreviewRequest{*currentChoice()};
}

void LibraryBrowserModel::performInsert() {
    // Without a choice nothing is called and the browser stays open. Otherwise the choice is taken
    // before the preview is cancelled, and the host gets the request before it is asked to hide
    // the browser.
    auto choice = currentChoice();
    if (!choice) return;
    if (options_.previewController) options_.previewController->cancel();
    if (options_.onInsert) options_.onInsert(LibraryInsertionRequest{std::move(*choice)});
    if (options_.onDismiss) options_.onDismiss();
}

void LibraryBrowserModel::cancel() {
    if (options_.onDismiss) options_.onDismiss();
}

}  // namespace brenmoor
