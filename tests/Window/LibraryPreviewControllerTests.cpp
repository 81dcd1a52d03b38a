/*
 * Drives a LibraryPreviewController through whole preview runs and checks what it ends up showing:
 * its phase, bodies, camera and render generation. Runs finish through the main queue, so a test
 * starts one, serves the queue until the completion callback has set a local value, and checks
 * after that. The fixture hands the controller the test's own temporary folder, which has to be
 * empty again at the end. DocumentModel supplies a second design with its own executor, so that a
 * document's run can compete with a preview. The later tests look at the private run folder, the
 * camera framing and the meshes of the standard parts.
 */
#include <gtest/gtest.h>

#include <map>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "LibraryBrowserFixtures.hpp"
#include "LogCapture.hpp"
#include "Platform/PrivateFolder.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/ConsoleLog.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/LibraryPreviewController.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

using PreviewPhase = LibraryPreviewController::PhaseKind;

// The highest point of the shown bodies, in scene coordinates.
float previewTop(const SceneNode& node) {
    // Stands for "nothing found": a node without a box or children returns it and loses every
    // comparison in its parent. An empty tree as a whole also returns it, which no expected height
    // comes near.
    float top = -1e30f;
    if (const auto box = node.boundingBox()) {
        for (int corner = 0; corner < 8; ++corner) {
            const Eigen::Vector4f local(
                box->min().x(), box->min().y(), corner & 1 ? box->max().z() : box->min().z(), 1);
            top = std::max(top, (node.worldTransform() * local).z());
        }
    }
    // No transform is handed down, because each child applies its own world transform.
    for (const auto& child : node.childNodes()) top = std::max(top, previewTop(*child));
    return top;
}

// A document's model beside the preview's: its runs make the document busy.
struct DocumentModel {
    // Members are initialised in the order they are declared, and the sketch model and the
    // executor take the ones above them. Moving the design or the coordinator below its users
    // would pass on pointers not yet set.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.document");
    std::shared_ptr<SketchModel> sketchModel = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor =
        CADScriptExecutor::create(design, sketchModel, coordinator, nullptr,
                                  [] { return std::optional(LibraryBrowserFixtures::sourcePythonModules()); });
};

class LibraryPreviewControllerTest : public TempFolderTest {
protected:
    // The base class goes first because folder_ is handed to the controller here; TearDown runs in
    // the opposite order and leaves the base class for last.
    void SetUp() override {
        TempFolderTest::SetUp();
        controller = LibraryPreviewController::create(
            {[] { return std::optional(LibraryBrowserFixtures::sourcePythonModules()); }, folder_});
    }
    void TearDown() override {
        // Whatever happened, no run folder is left behind.
        serveMainQueueUntil([this] { return fs::is_empty(folder_); }, std::chrono::seconds(10));
        // The wait above ends after ten seconds even if something remains, so this check is what
        // reports it. A test that puts its own files in folder_ has to remove them before it ends.
        EXPECT_TRUE(fs::is_empty(folder_));
        controller.reset();
        MainQueue::drain();
        TempFolderTest::TearDown();
    }

    // Starts a preview and serves the main queue until it has ended.
    bool previewToEnd(const LibraryPreviewRequest& request) {
        // Empty means the callback has not come yet, which the wait needs to tell apart from a
        // result of false. If the wait ends without a callback, the preview counts as not shown.
        std::optional<bool> shown;
        controller->preview(request, [&](bool result) { shown = result; });
        serveMainQueueUntil([&] { return shown.has_value(); });
        return shown.value_or(false);
    }

    std::shared_ptr<LibraryPreviewController> controller;
};

}  // namespace

// Needs no fixture: previewScript is static and turns a request into text without running
// anything.
TEST(LibraryPreviewScriptTest, ImportsTheFactoryCallsItAndPlacesAnInstance) {
    LibraryPreviewRequest request;
    request.library.name = "shapes";
    request.module.moduleName = "gear";
    request.factory.name = "gear";
    // The value goes into the script as Python source, without quotes: "24" becomes teeth=24, a
    // number.
    request.arguments = {{"teeth", "24"}};
    EXPECT_EQ(LibraryPreviewController::previewScript(request),
              "from brenmoorcad import *\ncad = ZurizireVEZ()\nfrom lib.shapes.gear import gear\n"
              "part_preview = gear(cad, teeth=24)\ninst_preview = cad.instance(part_preview)");
    // Without arguments the call must not keep the comma after cad. The newline in the text
    // searched for pins the closing bracket to the end of the line.
    request.arguments.clear();
    EXPECT_NE(LibraryPreviewController::previewScript(request).find("part_preview = gear(cad)\n"), std::string::npos);
}

TEST_F(LibraryPreviewControllerTest, ShowsTheLatestPartAndKeepsItThroughAFailure) {
    const auto first = LibraryBrowserFixtures::standardPreviewRequest("screw_boss", {{"height", "30"}});
    const auto second = LibraryBrowserFixtures::standardPreviewRequest("screw_boss", {{"height", "12"}});
    // A second preview while the first runs: only the second is shown.
    std::optional<bool> firstShown;
    controller->preview(first, [&](bool shown) { firstShown = shown; });
    // The phase changes within the call itself, before the main queue has been served.
    EXPECT_EQ(controller->phase().kind, PreviewPhase::running);
    ASSERT_TRUE(previewToEnd(second)) << controller->phase().message;
    // The replaced preview still owes its callback, which must report false. It writes to a local
    // variable, so the test waits for it rather than leaving it pending.
    serveMainQueueUntil([&] { return firstShown.has_value(); });
    EXPECT_EQ(firstShown, false);
    EXPECT_EQ(controller->phase().kind, PreviewPhase::ready);
    // One and not two: the first run was replaced before its part was shown, so it does not count.
    EXPECT_EQ(controller->renderGeneration(), 1);
    ASSERT_FALSE(controller->bodiesNode()->childNodes().empty());
    // The height tells the two requests apart: the first part would reach about 30, the second
    // about 12.
    EXPECT_NEAR(previewTop(*controller->bodiesNode()), 12, 0.5);
    // The camera looks at the part from (1, −1, 1).
    const Eigen::Vector3f camera = controller->cameraNode()->position();
    EXPECT_GT(camera.x(), 0);
    EXPECT_LT(camera.y(), 0);
    // A distance under 100 shows that the camera was brought near a part about 12 high; the signs
    // above would hold at any distance.
    EXPECT_LT(camera.norm(), 100);

    controller->markStale();
    EXPECT_TRUE(controller->isStale());
    // A factory that raises fails with its message; the bodies shown stay.
    const auto raising = LibraryBrowserFixtures::standardPreviewRequest("screw_boss", {{"height", "-1"}});
    EXPECT_FALSE(previewToEnd(raising));
    EXPECT_EQ(controller->phase().kind, PreviewPhase::failed);
    EXPECT_NE(controller->phase().message.find("the height must be positive"), std::string::npos)
        << controller->phase().message;
    EXPECT_FALSE(controller->bodiesNode()->childNodes().empty());
    // The generation counts parts shown, not runs ended, so the failure leaves it at 1.
    EXPECT_EQ(controller->renderGeneration(), 1);

    // Unlike a failure, reset does drop the bodies, and it clears the stale mark set above as
    // well.
    controller->reset();
    EXPECT_EQ(controller->phase().kind, PreviewPhase::idle);
    EXPECT_FALSE(controller->isStale());
    EXPECT_TRUE(controller->bodiesNode()->childNodes().empty());
}

TEST_F(LibraryPreviewControllerTest, CancelGoesBackToIdleWithoutAMessage) {
    std::optional<bool> shown;
    controller->preview(
        LibraryBrowserFixtures::standardPreviewRequest("l_bracket"), [&](bool result) { shown = result; });
    controller->cancel();
    // Idle at once, before the run's callback has been delivered. Comparing with a default Phase
    // covers more than the kind: a leftover message would show too.
    EXPECT_EQ(controller->phase(), LibraryPreviewController::Phase{});
    serveMainQueueUntil([&] { return shown.has_value(); });
    EXPECT_EQ(shown, false);
    // The same check after the callback: the late end of the cancelled run must not put another
    // phase over the idle one.
    EXPECT_EQ(controller->phase(), LibraryPreviewController::Phase{});
    EXPECT_EQ(controller->renderGeneration(), 0);
}

TEST_F(LibraryPreviewControllerTest, AModuleTheLibraryNoLongerHasFails) {
    auto request = LibraryBrowserFixtures::standardPreviewRequest("hinge");
    // The rest of the request stays valid, so the missing module is the one reason left for the
    // run to fail.
    request.module.moduleName = "gone";
    EXPECT_FALSE(previewToEnd(request));
    EXPECT_EQ(controller->phase(), LibraryPreviewController::Phase::failed("Library standard has no module gone.py"));
}

TEST_F(LibraryPreviewControllerTest, TheDocumentsRunCancelsThePreviewAndCompletes) {
    const DocumentModel model;
    const auto& document = model.executor;
    controller->setDocumentExecutor(document);
    EXPECT_FALSE(controller->documentBusy());

    std::optional<bool> shown;
    controller->preview(
        LibraryBrowserFixtures::standardPreviewRequest("hex_standoff"), [&](bool result) { shown = result; });
    std::optional<ScriptRunEnd> documentEnd;
    // The preview has been started already and has not ended, so this run finds it in progress and
    // has to push it aside.
    document->executeScriptThen("from brenmoorcad import *\ncad = ZurizireVEZ()\np = cad.point(1, 2, 3)\n", true,
                                [&](const ScriptRunEnd& end) { documentEnd = end; });
    // Either condition may be met first: a script this short can end before the busy state is
    // seen. Waiting for busy alone could then run on for nothing, and the check below is
    // conditional for the same reason.
    serveMainQueueUntil([&] { return controller->documentBusy() || documentEnd.has_value(); });
    EXPECT_EQ(controller->phase(), LibraryPreviewController::Phase{});
    // While the document runs, a request changes nothing.
    if (controller->documentBusy()) {
        controller->preview(LibraryBrowserFixtures::standardPreviewRequest("hex_standoff"));
        EXPECT_EQ(controller->phase(), LibraryPreviewController::Phase{});
    }
    // Both callbacks write to locals of this test, so both have to arrive before it goes on to its
    // end.
    serveMainQueueUntil([&] { return documentEnd.has_value() && shown.has_value(); });
    ASSERT_TRUE(documentEnd);
    EXPECT_TRUE(documentEnd->succeeded) << document->lastError().value_or("");
    EXPECT_FALSE(documentEnd->cancelled);
    EXPECT_EQ(shown, false);
    // The busy state gets a wait of its own, because the end callback may come before it is
    // cleared.
    serveMainQueueUntil([&] { return !controller->documentBusy(); });
    EXPECT_FALSE(controller->documentBusy());
    // The controller belongs to the fixture and outlives the local DocumentModel, so it lets go of
    // the executor first.
    controller->setDocumentExecutor(nullptr);
}

// With a document open, what a preview runs and meshes logs as any run does,
// yet none of it reaches the console the document's window shows; the
// document's own lines do.
TEST_F(LibraryPreviewControllerTest, ThePreviewsLinesStayOutOfTheDocumentsConsole) {
    const DebugLogging everything;
    const DocumentModel model;
    const auto& document = model.executor;
    controller->setDocumentExecutor(document);
    auto console = ConsoleLog::create();
    console->connectToAppLogger();
    const auto end =
        runToEnd(*document, "from brenmoorcad import *\ncad = ZurizireVEZ()\np = cad.point(1, 2, 3)\n", true, true);
    ASSERT_TRUE(end && end->succeeded) << document->lastError().value_or("");
    // Lines of the document's run may still be waiting on the main queue. Counted too early, they
    // would turn up later and be taken for the preview's.
    MainQueue::drain();
    const std::size_t documentLines = console->entries().size();
    EXPECT_GT(documentLines, 0u);

    ASSERT_TRUE(previewToEnd(LibraryBrowserFixtures::standardPreviewRequest("hinge"))) << controller->phase().message;
    // The run's folder goes away after the callback. Waiting for that, and draining once more,
    // brings lines logged during the clean-up into the check as well.
    serveMainQueueUntil([this] { return fs::is_empty(folder_); });
    MainQueue::drain();
    // Entries past the earlier count came during the preview. Each one is reported with its text,
    // and the test passes when there are none.
    for (std::size_t i = documentLines; i < console->entries().size(); ++i) {
        ADD_FAILURE() << "in the document's console: " << console->entries()[i].message;
    }
    console->disconnect();

    // The same kind of run does log: the program's log sees it.
    LogCapture log;
    ASSERT_TRUE(previewToEnd(LibraryBrowserFixtures::standardPreviewRequest("l_bracket")));
    // Without this the test would pass just as well if previews logged nothing at all.
    EXPECT_FALSE(log.entries().empty());
    controller->setDocumentExecutor(nullptr);
}

TEST_F(LibraryPreviewControllerTest, AFolderOfTheSameNameIsNeverTakenOver) {
    const auto taken = folder_ / "bmcad-preview-taken";
    fs::create_directories(taken);
    LibraryBrowserFixtures::writeModule(taken / "note.txt", "someone else's");
    // ExactName asks for this very name, so a folder already there has to be an error and not be
    // reused.
    EXPECT_THROW(
        PrivateTemporaryFolder(folder_, PrivateTemporaryFolder::ExactName{"bmcad-preview-taken"}), PrivateFolderError);
    // A link to a directory is another way for the name to be in use, and it has to be refused
    // rather than followed.
    fs::create_directory_symlink(taken, folder_ / "bmcad-preview-link");
    EXPECT_THROW(
        PrivateTemporaryFolder(folder_, PrivateTemporaryFolder::ExactName{"bmcad-preview-link"}), PrivateFolderError);
    EXPECT_TRUE(fs::exists(taken / "note.txt"));
    // TearDown expects an empty folder. The link dangles once its target is gone, but fs::remove
    // deletes the link itself and does not need the target.
    fs::remove_all(taken);
    fs::remove(folder_ / "bmcad-preview-link");
    {
        PrivateTemporaryFolder made(folder_, PrivateTemporaryFolder::ExactName{"bmcad-preview-own"});
        // The mask keeps the read, write and execute bits of owner, group and others. Equality
        // with owner_all then means that group and others have none of them.
        EXPECT_EQ(fs::status(made.path()).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST_F(LibraryPreviewControllerTest, FramingSeesTheWholeContentAlongTheDiagonal) {
    const Eigen::Vector3f start = controller->cameraNode()->position();
    controller->frameCamera();
    EXPECT_EQ(controller->cameraNode()->position(), start);  // nothing to see: unchanged

    controller->bodiesNode()->addChildNode(SceneNode::create(SceneGeometry::box({20, 20, 20})));
    controller->frameCamera();
    const Eigen::Vector3f camera = controller->cameraNode()->position();
    // Equal amounts on the three axes put the camera on the diagonal. Its distance is 24.25 · √3 ≈
    // 42, while the corners of the box lie 10 · √3 ≈ 17.3 from the centre.
    EXPECT_NEAR(camera.x(), 24.25f, 0.01f);
    EXPECT_NEAR(camera.y(), -24.25f, 0.01f);
    EXPECT_NEAR(camera.z(), 24.25f, 0.01f);
    // It looks at the centre.
    const Eigen::Vector3f forward = -controller->cameraNode()->worldTransform().block<3, 1>(0, 2);
    // The third column is the camera's z axis, and it looks along the negative of that. The box is
    // centred on the origin, so −camera points at its centre; looking straight away from it would
    // give −1.
    EXPECT_NEAR(forward.dot(-camera.normalized()), 1.0f, 1e-5f);
}

namespace {

// The mesh of the previewed part: its instance's body with a mesh.
std::shared_ptr<const ExtrudedMesh> previewedMesh(const Design& design) {
    for (const auto& body : design.bodies().allBodies()) {
        // Bodies not marked for export are passed over even if they have a mesh. Null means that
        // no body met both conditions, so callers assert on the result before using it.
        if (body->shouldExport() && body->mesh()) return body->mesh();
    }
    return nullptr;
}

// Whether a line parallel to z through (x, y) meets a triangle of the mesh.
bool verticalLineHits(const ExtrudedMesh& mesh, float x, float y) {
    // Twice the signed area of the triangle a, b, p seen along z: positive when p lies to the left
    // of a→b. For a = (0, 0), b = (2, 0) and p = (1, 1) it is 2 · 1 − 0 · 1 = 2.
    const auto cross = [](const Eigen::Vector3f& a, const Eigen::Vector3f& b, float px, float py) {
        return (b.x() - a.x()) * (py - a.y()) - (b.y() - a.y()) * (px - a.x());
    };
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const auto& a = mesh.vertices[mesh.indices[i]];
        const auto& b = mesh.vertices[mesh.indices[i + 1]];
        const auto& c = mesh.vertices[mesh.indices[i + 2]];
        const float ab = cross(a, b, x, y), bc = cross(b, c, x, y), ca = cross(c, a, x, y);
        // A triangle standing parallel to z shrinks to a line in this view. All three values are
        // then zero for a point on that line, which would pass for a hit, so such triangles are
        // left out.
        const bool area = std::abs(cross(a, b, c.x(), c.y())) > 1e-9f;
        // Both signs count because triangles facing up and down wind in opposite directions in
        // this view. Zero goes with either sign, so a point on an edge is a hit.
        if (area && ((ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0))) return true;
    }
    return false;
}

}  // namespace

// Every part of the standard library comes out of the preview as one closed
// piece at every preset a user may pick, at standard holding the volume it
// has at high within the share standard may lose; and at the preview's own
// preset the screw boss's bore is open: a line down its axis meets no
// triangle.
TEST_F(LibraryPreviewControllerTest, EveryStandardPartIsOneClosedPieceAtEveryPreset) {
    // The share of the volume each preset may lose; none: not compared.
    const std::pair<MeshQuality, std::optional<double>> presets[] = {
        {MeshQuality::high, 0.0}, {MeshQuality::standard, 0.005}, {MeshQuality::preview, std::nullopt}};
    // Filled while the first preset, high, runs and read by standard after it, so high has to stay
    // first in the list. A part of volume 1000 at high may come out between 995 and 1005 at
    // standard.
    std::map<std::string, double> finest;
    for (const auto& [quality, volumeShare] : presets) {
        // The preset is given at creation, so each one needs a new controller.
        controller = LibraryPreviewController::create(
            {[] { return std::optional(LibraryBrowserFixtures::sourcePythonModules()); }, folder_, quality});
        for (const char* part : {"hex_standoff", "hinge", "l_bracket", "screw_boss", "spur_gear"}) {
            SCOPED_TRACE(std::string(part) + " at " + std::string(rawValue(quality)));
            ASSERT_TRUE(previewToEnd(LibraryBrowserFixtures::standardPreviewRequest(part)))
                << controller->phase().message;
            const auto mesh = previewedMesh(*controller->previewDesign());
            ASSERT_NE(mesh, nullptr);
            const auto report = MeshValidation::validate(*mesh);
            // One component with no boundary edge and no edge shared by too many triangles is what
            // "one closed piece" means here. The volume below relies on it, as an open mesh
            // encloses none.
            EXPECT_EQ(report.componentCount, 1);
            EXPECT_EQ(report.boundaryEdgeCount, 0);
            EXPECT_EQ(report.nonManifoldEdgeCount, 0);
            const double volume = ExactBodyMesher::signedVolume(*mesh);
            if (quality == MeshQuality::high) finest[part] = volume;
            if (volumeShare) {
                EXPECT_NEAR(volume, finest[part], *volumeShare * finest[part]);
            }
        }
    }
    // No quality is passed this time, so the controller falls back on its own preset.
    controller = LibraryPreviewController::create(
        {[] { return std::optional(LibraryBrowserFixtures::sourcePythonModules()); }, folder_});
    ASSERT_TRUE(previewToEnd(LibraryBrowserFixtures::standardPreviewRequest("screw_boss")));
    const auto boss = previewedMesh(*controller->previewDesign());
    ASSERT_NE(boss, nullptr);
    EXPECT_FALSE(verticalLineHits(*boss, 0, 0));
    // The counterpart to the check above: a line off the axis does meet triangles, so the miss at
    // (0, 0) is not due to an empty mesh or a test that finds nothing.
    EXPECT_TRUE(verticalLineHits(*boss, 3, 0));  // through the wall
}
