/*
 * Reads text files, sorts paths by file name and tells folders from other entries, reporting
 * trouble as an empty or false result. The entries template in the header sorts its result through
 * sortByName, and isFolder has the form of its `keep` argument.
 */
#include "ComponentLibrary/LibraryFiles.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Utilities/UnicodeText.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor::LibraryFiles {

namespace fs = std::filesystem;

std::optional<std::string> readText(const fs::path& path) {
    // Opening a FIFO would wait for a writer; a device may never end.
    std::error_code unknown;
    // The error-code form does not throw, so a missing file ends here as none.
    if (!fs::is_regular_file(path, unknown)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad() || !Utf8::isValid(text)) return std::nullopt;
    return text;
}

void sortByName(std::vector<fs::path>& paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
        return UnicodeText::orderedBefore(a.filename().string(), b.filename().string());
    });
}

bool isFolder(const fs::directory_entry& entry) {
    std::error_code unreadable;
    return entry.is_directory(unreadable) && !unreadable;
}

}  // namespace brenmoor::LibraryFiles
