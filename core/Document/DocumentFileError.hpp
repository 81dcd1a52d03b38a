#pragma once

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// A document or project bundle that cannot be read or saved.
class DocumentFileError : public BrenmoorError {
public:
    enum class Kind { fileReadCorruptFile, fileSystem };

    // The opened item is not a script or bundle the program can read: a file
    // that is not UTF-8 text, a folder without a readable "main.py".
    static DocumentFileError fileReadCorruptFile() {
        return {Kind::fileReadCorruptFile, "The file couldn't be opened because it isn't in the correct format."};
    }
    // The file system refused a read or a write; the text names the path and the reason.
    static DocumentFileError fileSystem(const std::string& description) { return {Kind::fileSystem, description}; }

    Kind kind() const { return kind_; }

private:
    DocumentFileError(Kind kind, const std::string& description) : BrenmoorError(description), kind_(kind) {}
    Kind kind_;
};

}  // namespace brenmoor
