#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Document/FileWrapper.hpp"

namespace brenmoor {

class CADCommandLogger;
class Design;

// The two kinds of document: a project bundle (a folder named
// "<name>.bmcad" holding "main.py" beside the project's modules) and a flat
// Python script.
enum class DocumentContentType { projectBundle, pythonScript };

// "com.harbrook.zurizirevez.project" and "public.python-script".
std::string_view contentTypeIdentifier(DocumentContentType type);

// The document of one window: a flat script, or a project bundle of which
// only "main.py" is read and rewritten. Copies share the design and logger.
struct ZurizireVEZV3Document {
    std::string text;
    std::shared_ptr<Design> design;
    // While attached, saving takes the script text from it instead of `text`.
    std::shared_ptr<CADCommandLogger> commandLogger;
    bool isBundle = false;
    std::optional<std::filesystem::path> packageURL;

    // A new document with the given text and a new, empty design.
    explicit ZurizireVEZV3Document(std::string text);

    // [project bundle, flat script]; the writable types are the same.
    static const std::vector<DocumentContentType>& readableContentTypes();

    // Path arithmetic only, no file system access.
    // True when the extension is "bmcad" in any letter case.
    static bool isBundleURL(const std::optional<std::filesystem::path>& url);
    // "main.py" inside a bundle, else the script itself.
    static std::filesystem::path mainScriptURL(const std::filesystem::path& url);
    // The working directory: the bundle folder, else the folder holding the script.
    static std::optional<std::filesystem::path> contentRoot(const std::optional<std::filesystem::path>& url);

    // Reading: a folder is a bundle (its "main.py"), a file a flat script.
    // Throws DocumentFileError::fileReadCorruptFile when no UTF-8 script is found.
    static ZurizireVEZV3Document read(const FileWrapper& file);
    // The text of "main.py" (exact name) in a folder image.
    static std::string bundleScriptText(const FileWrapper& folder);

    // Writing: the image to save as the given type. A bundle's image holds
    // the new "main.py" beside the other entries of `existingFile` when that
    // is a folder image, else "main.py" alone (written over a bundle, it
    // leaves every other file there as it is).
    FileWrapper makeFileWrapper(DocumentContentType contentType, const FileWrapper* existingFile = nullptr) const;
    FileWrapper fileWrapper(DocumentContentType contentType, const FileWrapper* existingFile = nullptr) const {
        return makeFileWrapper(contentType, existingFile);
    }

    // The script as a file holds it: ending in exactly one newline (none
    // for an empty script), so a line appended by hand starts a line.
    static std::string savedScriptText(std::string text);

    // Opening and saving at a location (what the window's document group
    // does): the type follows the location's extension. A save writes the
    // script file alone (a bundle's "main.py"), atomically, through a
    // symbolic link to the file it names, and reads nothing else. Saving a
    // bundle at another place than `packageURL` (Save As) first copies the
    // whole bundle there, links as links; the copy is built beside the new
    // place and takes it only when complete (what stood there goes to the
    // trash), so a failure leaves nothing half made. Throws DocumentFileError.
    static ZurizireVEZV3Document open(const std::filesystem::path& url);
    void save(const std::filesystem::path& url) const;

private:
    std::string scriptTextToSave() const;
    // The bundle this document lies in when saving at `url` means copying it.
    std::optional<std::filesystem::path> bundleToCopy(const std::filesystem::path& url) const;
};

}  // namespace brenmoor
