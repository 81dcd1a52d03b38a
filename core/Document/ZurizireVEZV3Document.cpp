#include "Document/ZurizireVEZV3Document.hpp"

#include <system_error>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentFileError.hpp"
#include "Utilities/AsciiText.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

constexpr const char* mainScriptName = "main.py";

std::string utf8Contents(const FileWrapper& file) {
    const auto& contents = file.regularFileContents();
    if (!file.isRegularFile() || !contents || !Utf8::isValid(*contents)) {
        throw DocumentFileError::fileReadCorruptFile();
    }
    return *contents;
}

}  // namespace

std::string_view contentTypeIdentifier(DocumentContentType type) {
    return type == DocumentContentType::projectBundle ? "com.harbrook.zurizirevez.project" : "public.python-script";
}

ZurizireVEZV3Document::ZurizireVEZV3Document(std::string text) : text(std::move(text)), design(Design::create()) {}

const std::vector<DocumentContentType>& ZurizireVEZV3Document::readableContentTypes() {
    static const std::vector<DocumentContentType> types{
        DocumentContentType::projectBundle, DocumentContentType::pythonScript};
    return types;
}

bool ZurizireVEZV3Document::isBundleURL(const std::optional<fs::path>& url) {
    return url && AsciiText::lowercased(url->extension().string()) == ".bmcad";
}

fs::path ZurizireVEZV3Document::mainScriptURL(const fs::path& url) {
    return isBundleURL(url) ? url / mainScriptName : url;
}

std::optional<fs::path> ZurizireVEZV3Document::contentRoot(const std::optional<fs::path>& url) {
    if (!url) return std::nullopt;
    return isBundleURL(url) ? *url : url->parent_path();
}

ZurizireVEZV3Document ZurizireVEZV3Document::read(const FileWrapper& file) {
    if (file.isDirectory()) {
        ZurizireVEZV3Document document(bundleScriptText(file));
        document.isBundle = true;
        return document;
    }
    return ZurizireVEZV3Document(utf8Contents(file));
}

std::string ZurizireVEZV3Document::bundleScriptText(const FileWrapper& folder) {
    const auto& children = folder.fileWrappers();
    auto main = children.find(mainScriptName);
    if (main == children.end()) throw DocumentFileError::fileReadCorruptFile();
    return utf8Contents(main->second);
}

std::string ZurizireVEZV3Document::scriptTextToSave() const {
    return savedScriptText(commandLogger ? commandLogger->scriptText() : text);
}

std::string ZurizireVEZV3Document::savedScriptText(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) text += '\n';
    return text;
}

FileWrapper ZurizireVEZV3Document::makeFileWrapper(DocumentContentType contentType,
                                                   const FileWrapper* existingFile) const {
    std::string contents = scriptTextToSave();
    if (contentType != DocumentContentType::projectBundle) return FileWrapper::regularFile(std::move(contents));
    FileWrapper mainScript = FileWrapper::regularFile(std::move(contents), mainScriptName);
    if (packageURL) {
        // Re-read from disk at each save, so files added to the bundle since
        // it was opened are kept and files deleted there stay deleted.
        std::error_code error;
        bool isFolder = fs::is_directory(*packageURL, error);
        if (!error && isFolder) {
            FileWrapper folder = FileWrapper::read(*packageURL);
            folder.removeFileWrapper(mainScriptName);
            folder.addFileWrapper(std::move(mainScript));
            return folder;
        }
    }
    if (existingFile && existingFile->isDirectory()) {
        auto children = existingFile->fileWrappers();
        children.erase(mainScriptName);
        FileWrapper folder = FileWrapper::directory(std::move(children));
        folder.addFileWrapper(std::move(mainScript));
        return folder;
    }
    FileWrapper folder = FileWrapper::directory();
    folder.addFileWrapper(std::move(mainScript));
    return folder;
}

ZurizireVEZV3Document ZurizireVEZV3Document::open(const fs::path& url) { return read(FileWrapper::read(url)); }

void ZurizireVEZV3Document::save(const fs::path& url) const {
    auto type = isBundleURL(url) ? DocumentContentType::projectBundle : DocumentContentType::pythonScript;
    std::optional<FileWrapper> existing;
    std::error_code error;
    if (type == DocumentContentType::projectBundle && !packageURL && fs::is_directory(url, error)) {
        existing = FileWrapper::read(url);
    }
    makeFileWrapper(type, existing ? &*existing : nullptr).write(url);
}

}  // namespace brenmoor
