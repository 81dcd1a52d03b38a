#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// Moves a script between the two document shapes, a project bundle and a
// flat script, together with the local modules it imports (found by the
// import scanner under the script's working directory and copied to the
// same relative paths). Neither operation destroys what it does not write:
// a conversion builds the bundle beside its destination and swaps it in only
// when complete, the bundle it replaces going to the trash (or beside it); an export refuses, before writing anything,
// to replace a module file of other content or one of the script's own modules. Failures throw DocumentFileError.
// Synchronous, on the caller's thread.
namespace ProjectBundleConversionService {

// Writes a new bundle "main.py" plus the import closure; returns the modules'
// relative paths now in the bundle (scanner order). `sourceWorkingDirectory`
// absent (an untitled script): "main.py" alone.
std::vector<std::string> convert(std::string_view script,
                                 const std::optional<std::filesystem::path>& sourceWorkingDirectory,
                                 const std::filesystem::path& destination);

// Writes the script to `destination` (a ".py" file) and its modules beside it;
// returns their relative paths. A module already there with the same content
// counts as present.
std::vector<std::string> exportFlatScript(std::string_view script,
                                          const std::optional<std::filesystem::path>& sourceWorkingDirectory,
                                          const std::filesystem::path& destination);

}  // namespace ProjectBundleConversionService

}  // namespace brenmoor
