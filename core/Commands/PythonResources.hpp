#pragma once

#include <filesystem>
#include <optional>

namespace brenmoor {

// The folder of the program's Python modules (brenmoorcad, zurizirevez,
// component_shape), which every run puts first on the module path.
namespace PythonResources {

// For the running executable (found through /proc/self/exe).
std::optional<std::filesystem::path> folder();

// "python" beside the executable, as the build leaves it, else
// "../share/brenmoorcad/python" from the executable's folder, as installed.
std::optional<std::filesystem::path> folderFor(const std::filesystem::path& executable);

}  // namespace PythonResources

}  // namespace brenmoor
