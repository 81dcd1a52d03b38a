#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Copies a Python file the user picked into a project folder (a bundle, or
// the folder holding a flat script) under a name Python can import, and the
// local modules it imports that the project lacks. Synchronous.
namespace ProjectFileImportService {

struct Result {
    // The project folder with "<moduleName>.py".
    std::filesystem::path destinationURL;
    std::string moduleName;
    bool didOverwrite = false;
    // The module name differs from the picked file's base name.
    bool wasRenamed = false;

    friend bool operator==(const Result&, const Result&) = default;
};

class ImportError : public BrenmoorError {
public:
    enum class Kind { nameCollision, notPython, ownScript };

    static ImportError nameCollision(const std::filesystem::path& existing);
    static ImportError notPython();
    // The document's own script (a bundle's "main.py", or the flat script).
    static ImportError ownScript(const std::filesystem::path& script);

    Kind kind() const { return kind_; }

private:
    ImportError(Kind kind, const std::string& description) : BrenmoorError(description), kind_(kind) {}
    Kind kind_;
};

// Copies `file` as "<sanitized base name>.py" into `projectFolder`. A file of
// that name is replaced only with `overwrite` on, and never when it is the
// document's own script `documentScript`. Throws ImportError or
// DocumentFileError.
Result addFile(const std::filesystem::path& file, const std::filesystem::path& projectFolder, bool overwrite,
               const std::filesystem::path& documentScript);

// The modules `file` imports (library modules left out) that the project has
// no file of the same name for, copied flat into `projectFolder`; their names.
// A failed copy is logged and the others are still tried.
std::vector<std::string> copyMissingSiblings(const std::filesystem::path& file,
                                             const std::filesystem::path& projectFolder);

}  // namespace ProjectFileImportService

}  // namespace brenmoor
