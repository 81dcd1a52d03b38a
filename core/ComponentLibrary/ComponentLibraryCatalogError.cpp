/*
 * Builds the two kinds of scan failure, each with its fixed wording; an unreadable module is named
 * by its file name alone, without the folder.
 */
#include "ComponentLibrary/ComponentLibraryCatalogError.hpp"

namespace brenmoor {

ComponentLibraryCatalogError ComponentLibraryCatalogError::unreadableModule(const std::filesystem::path& moduleURL) {
    return {Kind::unreadableModule, "Cannot read library module " + moduleURL.filename().string()};
}

ComponentLibraryCatalogError ComponentLibraryCatalogError::scanFailed(const std::string& detail) {
    return {Kind::scanFailed, "Library module scan failed: " + detail};
}

}  // namespace brenmoor
