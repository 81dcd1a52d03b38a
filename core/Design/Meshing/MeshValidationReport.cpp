/*
 * Turns a report's four counts into one line of text, listing in fixed order those that signal a
 * fault.
 */
#include "Design/Meshing/MeshValidationReport.hpp"

#include <charconv>

namespace brenmoor {

std::string MeshValidationReport::summary() const {
    std::string text;
    auto append = [&text](int count, const char* what) {
        if (!text.empty()) text += ", ";
        // Sixteen characters hold any 32-bit int (at most 11, sign included), so the conversion's
        // error code goes unchecked.
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
        text.append(digits, end);
        text += what;
    };
    // One component is normal and 0 means none counted, so neither is listed.
    if (componentCount > 1) append(componentCount, " disconnected components");
    if (boundaryEdgeCount >= 1) append(boundaryEdgeCount, " boundary edges");
    if (nonManifoldEdgeCount >= 1) append(nonManifoldEdgeCount, " non-manifold edges");
    if (windingFaultCount >= 1) append(windingFaultCount, " sides wound against their neighbours");
    return text.empty() ? std::string("Mesh topology looks valid.") : text;
}

}  // namespace brenmoor
