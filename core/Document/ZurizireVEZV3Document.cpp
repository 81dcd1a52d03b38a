#include "Document/ZurizireVEZV3Document.hpp"

#include <system_error>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentFileError.hpp"
#include "Document/ProjectFiles.hpp"
#include "Platform/AtomicFile.hpp"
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

ZurizireVEZV3Document ZurizireVEZV3Document::open(const fs::path& url) {
    std::error_code error;
    if (!fs::is_directory(url, error)) return read(FileWrapper::read(url));
    // Only "main.py" of a bundle is read: the other files may be large, or
    // be pipes that never end.
    const auto script = url / mainScriptName;
    if (!fs::is_regular_file(script, error)) throw DocumentFileError::fileReadCorruptFile();
    FileWrapper folder = FileWrapper::directory();
    folder.addFileWrapper(FileWrapper::read(script));
    return read(folder);
}

std::optional<fs::path> ZurizireVEZV3Document::bundleToCopy(const fs::path& url) const {
    std::error_code error;
    if (!packageURL || !fs::is_directory(*packageURL, error)) return std::nullopt;
    const auto source = ProjectFiles::resolvedPath(*packageURL);
    const auto target = ProjectFiles::resolvedPath(url);
    if (source == target) return std::nullopt;
    if (ProjectFiles::relativePathUnder(target, source)) {
        throw DocumentFileError::fileSystem("Could not save \"" + url.string() +
                                            "\": a project cannot be saved inside itself.");
    }
    return source;
}

void ZurizireVEZV3Document::save(const fs::path& url) const {
    const std::string contents = scriptTextToSave();
    const auto writeScript = [&contents](const fs::path& file) {
        try {
            AtomicFile::writeFollowingLinks(file, contents);
        } catch (const AtomicFileError& failure) {
            throw DocumentFileError::fileSystem(failure.description());
        }
    };
    if (!isBundleURL(url)) return writeScript(url);
    if (const auto source = bundleToCopy(url)) {
        const auto staging = ProjectFiles::makeSiblingFolder(url, "saving");
        try {
            // Where the copy will stand, with the links above it resolved as
            // the system follows a relative link's text from there.
            const auto folder = url.has_parent_path() ? url.parent_path() : fs::path(".");
            const auto place = ProjectFiles::resolvedPath(folder) / url.filename();
            ProjectFiles::copyFolderContents(*source, staging, place, mainScriptName);
            writeScript(staging / mainScriptName);
            ProjectFiles::moveIntoPlace(staging, url);
        } catch (...) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            throw;
        }
        return;
    }
    std::error_code error;
    fs::create_directories(url, error);
    if (error) throw DocumentFileError::fileSystem("Could not write \"" + url.string() + "\": " + error.message());
    writeScript(url / mainScriptName);
}

}  // namespace brenmoor
