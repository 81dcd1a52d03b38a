#pragma once

#include <filesystem>
#include <string_view>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

class AtomicFileError : public BrenmoorError {
public:
    using BrenmoorError::BrenmoorError;
};

// Writes a whole file through a unique temporary file in the target folder
// that is renamed into place: a failed write never leaves a half file and
// never destroys the file that was there.
namespace AtomicFile {
void write(const std::filesystem::path& target, std::string_view bytes);
}

}  // namespace brenmoor
