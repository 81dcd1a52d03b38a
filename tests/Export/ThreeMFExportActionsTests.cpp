#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <Eigen/Geometry>

#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Export/ThreeMFExportError.hpp"
#include "Design/Export/ThreeMFExportPresenter.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "ExportFixtures.hpp"
#include "ExportTestSupport.hpp"
#include "FileSizeLimit.hpp"
#include "Platform/AtomicFile.hpp"
#include "Utilities/WorkStop.hpp"

using namespace brenmoor;
using namespace brenmoor::exporttest;

namespace {

MeshExportEntry suspicious(const std::string& name) {
    auto e = entry(name, triangleMesh());
    e.validation = MeshValidationReport{1, 3, 0};
    return e;
}

// Records what the export asks of the window; answers the save panel with a
// fixed path or a cancel.
class RecordingPresenter : public ThreeMFExportPresenter {
public:
    std::optional<std::filesystem::path> answer;
    std::vector<std::string> events;
    std::vector<ThreeMFExportAlert> alerts;
    std::vector<ThreeMFSavePanelRequest> requests;

    void showAlert(const ThreeMFExportAlert& alert) override {
        events.push_back("alert");
        alerts.push_back(alert);
    }
    std::optional<std::filesystem::path> chooseSavePath(const ThreeMFSavePanelRequest& request) override {
        events.push_back("panel");
        requests.push_back(request);
        return answer;
    }
};

class ThreeMFExportTest : public TempFolderTest {};

}  // namespace

TEST(ThreeMFExportActions, ProposedFileName) {
    EXPECT_EQ(ThreeMFExporter::proposedFileName({entry("Bracket", triangleMesh())}), "Bracket.3mf");
    EXPECT_EQ(
        ThreeMFExporter::proposedFileName({entry("A", triangleMesh()), entry("B", triangleMesh())}), "export.3mf");
}

TEST(ThreeMFExportActions, SuspiciousSummariesValidateTheMeshAsWritten) {
    auto storedTwoComponents = entry("Stored", tetrahedron());
    storedTwoComponents.validation = MeshValidationReport{2, 0, 0};
    auto storedClean = entry("StoredClean", triangleMesh());
    storedClean.validation = MeshValidationReport{1, 0, 0};
    auto noIndices = entry("NoIndices", ExtrudedMesh{});

    // A tetrahedron whose last face uses copies of two vertices: open by
    // index, closed once equal positions are welded.
    auto seam = tetrahedron();
    seam.vertices.push_back(seam.vertices[1]);
    seam.vertices.push_back(seam.vertices[2]);
    seam.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 4, 5, 3};

    // A triangle whose corners merge into one vertex is not written at all.
    auto collapsed = tetrahedron();
    collapsed.vertices.push_back(collapsed.vertices[1]);
    collapsed.indices.insert(collapsed.indices.end(), {0, 1, 4});

    auto list = ThreeMFExporter::suspiciousSummaries({
        entry("Collapsed", collapsed),
        storedTwoComponents,
        storedClean,
        noIndices,
        entry("Seam", seam),
        entry("Closed", tetrahedron()),
        entry("Open", triangleMesh()),
    });
    // A stored report says nothing of the written mesh: the closed
    // tetrahedron stored as two components is fine, the single triangle
    // stored as clean is open.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "StoredClean");
    EXPECT_EQ(list[0].report, (MeshValidationReport{1, 3, 0}));
    EXPECT_EQ(list[1].name, "Open");
    EXPECT_EQ(list[1].report, (MeshValidationReport{1, 3, 0}));
}

// A render reads each body's mesh once, into the form the package writes:
// it must write and warn exactly as the bodies' meshes copied whole would.
TEST(ThreeMFExportActions, WrittenEntriesWriteAndWarnAsTheBodiesOwnMeshes) {
    const auto design = Design::create();
    const auto addBody = [&](const std::string& name, ExtrudedMesh mesh) {
        auto body = ExtrudedBody::create(
            Uuid(), name, SketchProfile{0, {{0, 0}, {1, 0}, {0, 1}}, std::nullopt, std::nullopt, std::nullopt},
            design->variables().makeVarRef(5), ExtrusionDirection::positive);
        body->setMesh(std::make_shared<const ExtrudedMesh>(std::move(mesh)));
        design->bodies().addBody(body);
        return body;
    };
    // A tetrahedron as an exact mesher makes it: each face with corners of
    // its own, carrying the face's normal.
    const ExtrudedMesh solid = tetrahedron();
    ExtrudedMesh faceted;
    for (std::size_t k = 0; k < solid.indices.size(); k += 3) {
        const Eigen::Vector3f a = solid.vertices[solid.indices[k]], b = solid.vertices[solid.indices[k + 1]],
                              c = solid.vertices[solid.indices[k + 2]];
        for (const Eigen::Vector3f& corner : {a, b, c}) {
            faceted.indices.push_back(static_cast<std::uint32_t>(faceted.vertices.size()));
            faceted.vertices.push_back(corner);
            faceted.normals.push_back((b - a).cross(c - a).normalized());
        }
    }
    addBody("Faceted", faceted)->setAppearance(kRed);
    // Without its last face: open along that face's three edges.
    ExtrudedMesh open = faceted;
    open.vertices.resize(9);
    open.normals.resize(9);
    open.indices.resize(9);
    addBody("Open", open);
    addBody("Hidden", tetrahedron(5))->setShouldExport(false);

    const std::vector<MeshExportEntry> copied = design->bodies().allMeshExports();
    const std::vector<MeshExportEntry> written = ThreeMFExporter::writtenEntries(design->bodies());
    ASSERT_EQ(written.size(), 2u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].name, copied[i].name);
        EXPECT_EQ(written[i].color, copied[i].color);
        EXPECT_EQ(written[i].validation, copied[i].validation);
        EXPECT_TRUE(written[i].mesh.normals.empty());
    }
    // The tetrahedron's four corners, each once, in the order the faces
    // first use them (its first face runs 0, 2, 1).
    const auto& corner = solid.vertices;
    EXPECT_EQ(written[0].mesh.vertices, (std::vector<Eigen::Vector3f>{corner[0], corner[2], corner[1], corner[3]}));
    EXPECT_EQ(written[0].mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 1, 2, 1, 3}));

    ThreeMFExporter::ThreeMFWriteOptions once;
    once.eachPositionOnce = true;
    EXPECT_EQ(ThreeMFExporter::buildPackage(written, once), ThreeMFExporter::buildPackage(copied));
    for (const auto& warned :
         {ThreeMFExporter::suspiciousSummaries(written, true), ThreeMFExporter::suspiciousSummaries(copied)}) {
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].name, "Open");
        EXPECT_EQ(warned[0].report, (MeshValidationReport{1, 3, 0}));
    }
}

TEST(ThreeMFExportActions, TopologyWarningListsFiveAndCountsTheRest) {
    EXPECT_FALSE(ThreeMFExporter::topologyWarningText({entry("Fine", tetrahedron())}).has_value());

    std::vector<MeshExportEntry> entries;
    for (int i = 1; i <= 7; ++i) entries.push_back(suspicious("B" + std::to_string(i)));
    const std::string line = ": 3 boundary edges";
    auto text = ThreeMFExporter::topologyWarningText(entries);
    ASSERT_TRUE(text.has_value());
    // Built by appending: GCC 12 takes a literal added to a temporary string
    // for an overlapping copy (-Wrestrict) at -O3.
    std::string expected;
    for (int i = 1; i <= 5; ++i) expected.append("B").append(std::to_string(i)).append(line).append("\n");
    expected.append("\u2026 and 2 more.");
    EXPECT_EQ(*text, expected);

    entries.resize(5);
    text = ThreeMFExporter::topologyWarningText(entries);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(countOf(*text, "\n"), 4u);
    EXPECT_EQ(text->find("more"), std::string::npos);
}

TEST_F(ThreeMFExportTest, ExportToFileReplacesAnExistingFileWhole) {
    auto path = folder_ / "out.3mf";
    writeAll(path, std::string(200000, 'x'));
    const std::vector<MeshExportEntry> entries = {entry("A", triangleMesh(), kRed), entry("B", tetrahedron())};
    ThreeMFExporter::exportToFile(entries, path);
    EXPECT_EQ(readAll(path), ThreeMFExporter::buildPackage(entries));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

// A stop asked for while the package is written (one Ctrl-C to a render)
// ends the write: the old file stays whole and no temporary file is left.
TEST_F(ThreeMFExportTest, AStoppedWriteLeavesTheOldFileAndNothingElse) {
    auto path = folder_ / "out.3mf";
    writeAll(path, "old");
    const std::vector<MeshExportEntry> entries = {entry("A", triangleMesh(), kRed), entry("B", tetrahedron())};
    const auto stop = std::make_shared<WorkStop>();
    stop->request();
    const WorkStop::Scope scope(stop);
    EXPECT_THROW(ThreeMFExporter::exportToFile(entries, path), WorkStopped);
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

TEST_F(ThreeMFExportTest, PackageIsAValidZIPWithTheThreePartsInOrder) {
    std::vector<MeshExportEntry> entries;
    for (int i = 0; i < 50; ++i) entries.push_back(entry("Body" + std::to_string(i), tetrahedron(2.0f * i), kBlue));
    auto path = folder_ / "model.3mf";
    ThreeMFExporter::exportToFile(entries, path);
    auto zip = readAll(path);

    auto records = localRecords(zip);
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::string> parts = {ThreeMFExporter::buildContentTypesXML(), ThreeMFExporter::buildRelsXML(),
                                            ThreeMFExporter::buildModelXML(entries)};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].size, parts[i].size());
        EXPECT_EQ(records[i].crc, ThreeMFExporter::crc32(parts[i]));
        // Deflated exactly when that is smaller.
        auto packed = ThreeMFExporter::deflate(parts[i]);
        EXPECT_EQ(records[i].method, packed && packed->size() < parts[i].size() ? 8 : 0) << records[i].name;
    }
    EXPECT_EQ(records[2].method, 8);
    EXPECT_LT(records[2].compressedSize * 4, records[2].size);

    if (hasTool("unzip")) {
        EXPECT_EQ(runShell("unzip -tq " + shellQuote(path.string()) + " >/dev/null"), 0);
    }
    if (!hasTool("python3")) GTEST_SKIP() << "python3 is not installed";
    auto script = folder_ / "check.py";
    writeAll(script, "import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "assert z.testzip() is None\n"
                     "assert z.namelist() == ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model'], z.namelist()\n"
                     "model = z.read('3D/3dmodel.model')\n"
                     "assert model.count(b'<object ') == 50\n"
                     "assert model.endswith(b'</model>\\n')\n");
    EXPECT_EQ(runShell("python3 " + shellQuote(script.string()) + " " + shellQuote(path.string())), 0);
}

TEST_F(ThreeMFExportTest, FailedWritesThrowTypedErrorsAndKeepTheOldFile) {
    const std::vector<MeshExportEntry> entries = {entry("A", tetrahedron())};

    // A folder that is a regular file: nothing can be written below it.
    auto blocker = folder_ / "not-a-folder";
    writeAll(blocker, "plain file");
    EXPECT_THROW(ThreeMFExporter::exportToFile(entries, blocker / "out.3mf"), AtomicFileError);
    EXPECT_EQ(readAll(blocker), "plain file");

    // A write that runs out of room half-way (a file-size limit works for
    // root too): the old file stays byte for byte, no temporary is left.
    auto path = folder_ / "kept.3mf";
    const std::string old = "the previous export";
    writeAll(path, old);
    {
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(ThreeMFExporter::exportToFile(entries, path), AtomicFileError);
    }
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 2);

    // A read-only folder (folder permissions do not stop root).
    auto locked = folder_ / "locked";
    std::filesystem::create_directories(locked);
    auto lockedFile = locked / "kept.3mf";
    writeAll(lockedFile, old);
    ::chmod(locked.c_str(), 0555);
    if (::geteuid() != 0) {
        EXPECT_THROW(ThreeMFExporter::exportToFile(entries, lockedFile), AtomicFileError);
        EXPECT_EQ(readAll(lockedFile), old);
    }
    ::chmod(locked.c_str(), 0755);
}

TEST_F(ThreeMFExportTest, MeshesNoReaderCouldOpenAreRefusedAndTheOldFileKept) {
    auto path = folder_ / "kept.3mf";
    const std::string old = "the previous export";
    writeAll(path, old);

    auto notANumber = tetrahedron();
    notANumber.vertices[2].y() = std::nanf("");
    auto infinite = tetrahedron();
    infinite.vertices[0].z() = -INFINITY;
    auto pastTheEnd = tetrahedron();
    pastTheEnd.indices.insert(pastTheEnd.indices.end(), {1, 2, 4});
    // Readers refuse a coordinate past ±1e9 mm, even by one step of a float.
    auto farAway = tetrahedron();
    farAway.vertices[1].x() = 2e9f;
    auto justPast = tetrahedron();
    justPast.vertices[3].z() = -std::nextafter(1e9f, INFINITY);
    struct Case {
        ExtrudedMesh mesh;
        std::string description;
    };
    const std::string prefix = "The 3MF package cannot be written: the mesh of \"Bad\" ";
    const Case cases[] = {
        {notANumber, prefix + "has a vertex that is not a finite number."},
        {infinite, prefix + "has a vertex that is not a finite number."},
        {pastTheEnd, prefix + "has a triangle that refers to vertex 4, past the end of its 4 vertices."},
        {farAway, "body 'Bad' has coordinates beyond ±1e9 mm."},
        {justPast, "body 'Bad' has coordinates beyond ±1e9 mm."},
    };
    for (const auto& c : cases) {
        try {
            ThreeMFExporter::exportToFile({entry("Good", tetrahedron()), entry("Bad", c.mesh)}, path);
            ADD_FAILURE() << "expected a ThreeMFExportError: " << c.description;
        } catch (const ThreeMFExportError& error) {
            EXPECT_EQ(error.description(), c.description);
        }
        EXPECT_EQ(readAll(path), old);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);

    // An index in an incomplete trailing triple is never written, so it is no fault.
    auto ragged = tetrahedron();
    ragged.indices.insert(ragged.indices.end(), {1, 99});
    EXPECT_NO_THROW(ThreeMFExporter::exportToFile({entry("Ragged", ragged)}, path));
    // The limit itself is a valid coordinate.
    auto atTheLimit = tetrahedron();
    atTheLimit.vertices[0].y() = -1e9f;
    EXPECT_NO_THROW(ThreeMFExporter::exportToFile({entry("Limit", atTheLimit)}, path));

    // The interactive export reports the refusal.
    RecordingPresenter presenter;
    presenter.answer = path;
    ThreeMFExporter::exportInteractively({entry("Bad", notANumber)}, presenter);
    ASSERT_EQ(presenter.events, (std::vector<std::string>{"panel", "alert"}));
    EXPECT_EQ(presenter.alerts[0].message, "Export Failed");
    EXPECT_EQ(presenter.alerts[0].informativeText, cases[0].description);
}

TEST_F(ThreeMFExportTest, InteractiveExportAsksWarnsWritesAndReports) {
    // Nothing to export: one alert, no panel.
    RecordingPresenter empty;
    ThreeMFExporter::exportInteractively({}, empty);
    ASSERT_EQ(empty.events, (std::vector<std::string>{"alert"}));
    EXPECT_EQ(empty.alerts[0].message, "Nothing to Export");
    EXPECT_EQ(empty.alerts[0].informativeText,
              "No bodies have meshes to export yet. Run the script to build the model, or select specific bodies in "
              "the 3D view to export just those.");

    // Topology warning first, then the panel; a cancel writes and shows nothing more.
    RecordingPresenter cancelled;
    ThreeMFExporter::exportInteractively({suspicious("Open")}, cancelled);
    ASSERT_EQ(cancelled.events, (std::vector<std::string>{"alert", "panel"}));
    EXPECT_EQ(cancelled.alerts[0].message, "Exporting bodies with topology warnings");
    EXPECT_EQ(cancelled.alerts[0].informativeText, "Open: 3 boundary edges");
    EXPECT_EQ(cancelled.requests[0].proposedFileName, "Open.3mf");
    EXPECT_EQ(cancelled.requests[0].allowedExtension, "3mf");
    EXPECT_TRUE(cancelled.requests[0].canCreateDirectories);
    EXPECT_TRUE(std::filesystem::is_empty(folder_));

    // A clean export: the panel only, and the file is there.
    RecordingPresenter saved;
    saved.answer = folder_ / "parts.3mf";
    const std::vector<MeshExportEntry> clean = {entry("A", tetrahedron()), entry("B", tetrahedron(3))};
    ThreeMFExporter::exportInteractively(clean, saved);
    EXPECT_EQ(saved.events, (std::vector<std::string>{"panel"}));
    EXPECT_EQ(saved.requests[0].proposedFileName, "export.3mf");
    EXPECT_EQ(readAll(folder_ / "parts.3mf"), ThreeMFExporter::buildPackage(clean));

    // A failed write: "Export Failed" with the error's description.
    RecordingPresenter failed;
    failed.answer = folder_ / "missing-folder" / "out.3mf";
    ThreeMFExporter::exportInteractively(clean, failed);
    ASSERT_EQ(failed.events, (std::vector<std::string>{"panel", "alert"}));
    EXPECT_EQ(failed.alerts[0].message, "Export Failed");
    EXPECT_NE(failed.alerts[0].informativeText.find("out.3mf"), std::string::npos) << failed.alerts[0].informativeText;
}

TEST_F(ThreeMFExportTest, InteractiveExportLeavesEmptyMeshesOutAndNamesThem) {
    // Beside a body with a mesh: named in the warning, left out of the file.
    RecordingPresenter saved;
    saved.answer = folder_ / "parts.3mf";
    ThreeMFExporter::exportInteractively({entry("Empty", ExtrudedMesh{}), entry("Solid", tetrahedron())}, saved);
    ASSERT_EQ(saved.events, (std::vector<std::string>{"alert", "panel"}));
    EXPECT_EQ(saved.alerts[0].message, "Exporting bodies with topology warnings");
    EXPECT_EQ(saved.alerts[0].informativeText, "Empty: the mesh is empty; the body is not exported.");
    EXPECT_EQ(saved.requests[0].proposedFileName, "Solid.3mf");
    EXPECT_EQ(readAll(folder_ / "parts.3mf"), ThreeMFExporter::buildPackage({entry("Solid", tetrahedron())}));

    // Alone: nothing to export, and the body is named.
    RecordingPresenter nothing;
    ThreeMFExporter::exportInteractively({entry("Empty", ExtrudedMesh{})}, nothing);
    ASSERT_EQ(nothing.events, (std::vector<std::string>{"alert"}));
    EXPECT_EQ(nothing.alerts[0].message, "Nothing to Export");
    EXPECT_TRUE(
        nothing.alerts[0].informativeText.ends_with("just those.\nEmpty: the mesh is empty; the body is not exported."))
        << nothing.alerts[0].informativeText;
}

TEST_F(ThreeMFExportTest, NamesXMLForbidsReadBackAsReplacementCharactersInAStrictParser) {
    if (!hasTool("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain & <odd> \"name\" 'x'", "plain & <odd> \"name\" 'x'"},
        {std::string("nul\0here", 8), "nul" + fffd + "here"},
        {"bell\x07 escape\x1B del\x7F", "bell" + fffd + " escape" + fffd + " del\x7F"},
        // Allowed, written as they are; a reader's attribute normalisation makes them spaces.
        {"tab\tcr\rlf\n", "tab cr lf "},
        {"nonchar \xEF\xBF\xBE \xEF\xBF\xBF end", "nonchar " + fffd + " " + fffd + " end"},
        {"accents \xC3\xA9 \xF0\x9D\x90\x80 \xEF\xBF\xBD", "accents \xC3\xA9 \xF0\x9D\x90\x80 " + fffd},
        {"lone \xFF byte, cut \xC3", "lone " + fffd + " byte, cut " + fffd},
        {"surrogate \xED\xA0\x80!", "surrogate " + fffd + fffd + fffd + "!"},
        {"overlong \xC0\xAF truncated \xE2\x82 x", "overlong " + fffd + fffd + " truncated " + fffd + fffd + " x"},
        {"past max \xF4\x90\x80\x80", "past max " + fffd + fffd + fffd + fffd},
    };
    std::vector<MeshExportEntry> entries;
    std::string expectedHex;
    const auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    for (const auto& c : cases) {
        entries.push_back(entry(c.name, tetrahedron(), kRed));
        expectedHex += hex(c.expected) + "\n";
    }
    // Material names come from body names too: give the first colour to a hostile name.
    entries.front().name = cases[1].name;
    entries.front().color = kBlue;
    auto path = folder_ / "names.3mf";
    ThreeMFExporter::exportToFile(entries, path);
    writeAll(folder_ / "expected.txt", expectedHex);

    // Expat behind xml.etree refuses any character XML 1.0 forbids.
    auto script = folder_ / "names.py";
    writeAll(script, "import sys, zipfile, xml.etree.ElementTree as ET\n"
                     "model = zipfile.ZipFile(sys.argv[1]).read('3D/3dmodel.model')\n"
                     "root = ET.fromstring(model)\n"
                     "ns = '{http://schemas.microsoft.com/3dmanufacturing/core/2015/02}'\n"
                     "names = [o.get('name') for o in root.iter(ns + 'object')]\n"
                     "expected = [bytes.fromhex(line).decode('utf-8') for line in open(sys.argv[2]).read().split()]\n"
                     "expected[0] = expected[1]\n"
                     "assert names == expected, (names, expected)\n"
                     "bases = [b.get('name') for b in root.iter(ns + 'base')]\n"
                     "assert bases == [expected[1], expected[1]], bases\n");
    EXPECT_EQ(runShell("python3 " + shellQuote(script.string()) + " " + shellQuote(path.string()) + " " +
                       shellQuote((folder_ / "expected.txt").string())),
              0);
}

TEST_F(ThreeMFExportTest, InteractiveExportChecksIndicesBeforeValidatingTheTopology) {
    // Validation of this mesh would ask for 2^32 vertex entries before the
    // write could refuse the index.
    auto farIndex = triangleMesh();
    farIndex.indices = {0, 1, 0xFFFFFFFFu};
    RecordingPresenter presenter;
    presenter.answer = folder_ / "far.3mf";
    ThreeMFExporter::exportInteractively({entry("Far", farIndex)}, presenter);
    ASSERT_EQ(presenter.events, (std::vector<std::string>{"panel", "alert"}));
    EXPECT_EQ(presenter.alerts[0].message, "Export Failed");
    EXPECT_EQ(presenter.alerts[0].informativeText,
              "The 3MF package cannot be written: the mesh of \"Far\" has a triangle that refers to vertex 4294967295, "
              "past the end of its 3 vertices.");
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}
