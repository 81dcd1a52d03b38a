/*
 * Sorts a Python file into one of three kinds: the factory scan settles the answer alone when it
 * finds a factory, and only otherwise is the text read and its component shape analysed.
 */
#include "ComponentLibrary/StandaloneComponentInsertService.hpp"

#include <fstream>
#include <iterator>
#include <utility>

#include "Commands/ComponentShape.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/ComponentLibraryCatalogError.hpp"

namespace brenmoor::StandaloneComponentInsertService {

Classification classify(const std::filesystem::path& file, const std::optional<std::filesystem::path>& resourceFolder) {
    ScannedLibraryModule scanned = ComponentLibraryCatalog::scanModule(file, "local", resourceFolder);
    if (!scanned.factories.empty()) return FactoryModule{std::move(scanned)};

    // Binary mode hands the analyser the file's bytes with line endings untranslated.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ComponentLibraryCatalogError::unreadableModule(file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) throw ComponentLibraryCatalogError::unreadableModule(file);

    const ComponentShape shape = ComponentShape::analyze(text, resourceFolder);
    // Both conditions must hold: a canonical shape without a name falls through to PlainHelper,
    // with the fallback wording when its reason is empty.
    if (shape.canonical && shape.name) return FixedInstance{*shape.name};
    return PlainHelper{shape.reason.empty() ? "no factory function and no component block" : shape.reason};
}

}  // namespace brenmoor::StandaloneComponentInsertService
