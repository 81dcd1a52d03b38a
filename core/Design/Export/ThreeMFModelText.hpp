#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Design/Meshing/MeshExportEntry.hpp"

namespace brenmoor {

// The model part of a 3MF package as a sequence of lines that can be written
// from any line on: the document head (with the base materials), per entry
// the object's opening, one line per vertex, the vertices' closing, one line
// per complete index triple (empty for a triangle that names a vertex twice)
// and the object's closing, then the document tail with the build items.
// Each position is written once (ThreeMFExporter::coalescedMesh), so meshes
// closed by position are closed by vertex index too.
// Pieces written apart and joined give exactly the whole text, so the part
// can be produced in fixed pieces, on several threads, without ever holding
// all of it. Reads the entries it was made from; they must outlive it.
class ThreeMFModelText {
public:
    // With `eachPositionOnce` the meshes are written as they are: they
    // hold each position once already (ThreeMFExporter::writtenEntries).
    explicit ThreeMFModelText(const std::vector<MeshExportEntry>& entries, bool eachPositionOnce = false);
    // Holds pointers into its own storage.
    ThreeMFModelText(const ThreeMFModelText&) = delete;
    ThreeMFModelText& operator=(const ThreeMFModelText&) = delete;

    std::size_t lineCount() const { return lineCount_; }

    // Appends lines [first, last) to out.
    void append(std::string& out, std::size_t first, std::size_t last) const;

private:
    void appendEntryLines(std::string& out, std::size_t entry, std::size_t first, std::size_t last) const;

    const std::vector<MeshExportEntry>& entries_;
    // The mesh written for each entry: its own, or its coalesced copy.
    std::vector<std::optional<ExtrudedMesh>> coalesced_;
    std::vector<const ExtrudedMesh*> meshes_;
    std::string head_;
    std::string tail_;
    std::vector<std::string> objectOpenings_;
    std::vector<std::size_t> entryStart_;  // first line of each entry, then lineCount_ - 1
    std::size_t lineCount_ = 0;
};

// Appends a single-precision coordinate as the shortest text that reads back
// to the same value, laid out as Python's repr lays out a double ("10.0",
// "-0.0", "2.5", "1e-05").
void appendCoordinate(std::string& out, float value);

}  // namespace brenmoor
