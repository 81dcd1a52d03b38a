/*
 * Turns selected sketch faces into extruded, revolved and lofted bodies and checks the bodies, the
 * script line logged for each and what remains after a refusal. A test first adds elements to a
 * NamedElements, then cuts faces that cite them by name. The helpers wrap the faces in adapters
 * and pass them to the service with the plane, the elements and a name provider, from which the
 * region loop in the logged line is written. Failure tests take the variable reference, element
 * count or command list beforehand and compare afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "../AreaDetection/RegionTestSupport.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftError.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "LogCapture.hpp"
#include "SettingsFixture.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/SketchBodyOperationsService.hpp"
#include "UseCases/ExtrusionPanelModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using testing_area::circleChain;
using testing_area::piece;
using Service = SketchBodyOperationsService;

namespace {

// The elements of one sketch plane, named as the script names them.
struct NamedElements {
    Service::ElementsByID byID;
    std::map<std::string, std::shared_ptr<Element2D>> byName;
    // Holds only what the provider may name. An element left out here is still in the other two
    // maps, so a face can be cut from it while its name lookup gives nullopt.
    std::map<ObjectId, std::string> names;

    // A line from a to b; unnamed when the name starts with '?'.
    void line(const std::string& name, Point2 a, Point2 b) { add(name, testing_area::line(a, b)); }
    void circle(const std::string& name, Point2 centre, double radius) {
        add(name, testing_area::circle(centre, radius));
    }
    // The element goes in under its id and its name at once. Adding a second element under a used
    // name replaces the byName entry, but the first one stays in byID.
    void add(const std::string& name, std::shared_ptr<Element2D> element) {
        byID[element->objectId()] = element;
        byName[name] = element;
        if (name[0] != '?') names[element->objectId()] = name;
    }
    // The face round the corners, side i cut from the element named sides[i].
    DetectedArea face(const std::vector<Point2>& corners, const std::vector<std::string>& sides) const {
        std::vector<BoundarySegment> chain;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            // The modulo closes the chain: with four corners, side 3 runs from corner 3 back to
            // corner 0. The element must have been added before, since at() throws for an unknown
            // name, and sides needs an entry for each corner because its index is not checked.
            chain.push_back(piece(corners[i], corners[(i + 1) % corners.size()], BoundaryLine{}, false, false,
                                  byName.at(sides[i])->objectId()));
        }
        return testing_area::face(chain);
    }
    // Centre and radius are given again and not read from the named circle, so callers must repeat
    // the values they passed to circle(). Only the id comes from the element.
    DetectedArea disc(const std::string& name, Point2 centre, double radius) const {
        return testing_area::face(circleChain(centre, radius, byName.at(name)->objectId()));
    }
    // The returned function keeps a pointer to this object, so the object must outlive it. It
    // looks names up when called, so elements added after provider() are found too.
    Service::NameProvider provider() const {
        return [this](const Element2D& element) -> std::optional<std::string> {
            auto it = names.find(element.objectId());
            if (it == names.end()) return std::nullopt;
            return it->second;
        };
    }
};

// Keeps the order of the faces and makes new adapters on each call, so two calls with the same
// faces share no adapter.
Service::Adapters adapters(const std::vector<DetectedArea>& areas) {
    Service::Adapters out;
    for (const auto& area : areas) out.push_back(Area2DAdapter::create(area));
    return out;
}

class SketchBodyOperations : public SettingsFixture {
protected:
    // Derived fixtures that override this must call it first, as SketchLoft does, or the settings
    // and the main-thread mark are missing when their own setup builds geometry.
    void SetUp() override {
        SettingsFixture::SetUp();
        MainQueue::markCurrentThreadAsMain();
    }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<CADCommandLogger> logger = CADCommandLogger::create();
    // Built from the design and logger that exist at construction. Assigning new ones to those
    // pointers does not rebind it, so a test that swaps them has to build its own Service.
    Service service{*design, *logger};
    NamedElements sketch;

    // Plane index, plane object and name must describe the same plane; here all three stand for
    // the xy plane. The last argument is every face of the sketch, selected or not, which is what
    // lets the service see a hole.
    Service::SketchContext context(std::vector<DetectedArea> all) const {
        return {0, design->referenceSystem().xy(), "xy", sketch.byID, std::move(all)};
    }
    // The script's own lines assign the names, so region loops use them bare.
    void declare(const std::vector<std::string>& names) {
        for (const auto& name : names) logger->appendCommand(name + " = cad.line(p1, p2)");
    }
    // The 10 × 5 rectangle of lines l1–l4 drawn counter-clockwise, declared
    // by the script.
    DetectedArea rectangle() {
        const std::vector<Point2> corners{{0, 0}, {10, 0}, {10, 5}, {0, 5}};
        // Names count from 1 and corners from 0, so l1 is side 0 along the bottom and l4 closes
        // from (0, 5) back to the origin.
        for (int i = 0; i < 4; ++i) sketch.line("l" + std::to_string(i + 1), corners[i], corners[(i + 1) % 4]);
        declare({"l1", "l2", "l3", "l4"});
        return sketch.face(corners, {"l1", "l2", "l3", "l4"});
    }
    // Without a list of all faces, the selected ones stand for the whole sketch, so there is no
    // unselected neighbour. A test about holes has to pass the full list itself.
    std::vector<std::shared_ptr<ExtrudedBody>> extrude(const std::vector<DetectedArea>& selected,
                                                       Service::ExtrudeRequest request, bool log = true,
                                                       std::vector<DetectedArea> all = {}) {
        if (all.empty()) all = selected;
        return service.extrudeSelectedAreas(adapters(selected), request, context(all), sketch.provider(), log);
    }
    std::string lastLine() const { return logger->commands().empty() ? "" : logger->commands().back(); }
    // Reads under the design's state lock and stops at the first NaN or infinity.
    bool allVariablesFinite() const {
        return design->withStateLock([&] {
            for (const auto ref : design->variables().vars().keys()) {
                if (!std::isfinite(design->variables().vars().valueOrZero(ref))) return false;
            }
            return true;
        });
    }
};

TEST_F(SketchBodyOperations, ExtrusionLineCarriesOnlyTheArgumentsThatDiffer) {
    struct Case {
        const char* what;
        // The braces fill the request in the order distance, direction, edge radius, offset,
        // draft. The tail is what must follow the region in the logged line.
        Service::ExtrudeRequest request;
        std::string tail;
    };
    // Arguments at their default are left out: zero offset and positive direction write nothing,
    // and a negative edge radius is dropped like zero. An offset of -2 gives "10, offset=-2)".
    const Case cases[] = {
        {"plain", {10, ExtrusionDirection::positive, 0, 0, 0}, "10)"},
        {"offset", {10, ExtrusionDirection::positive, 0, -2, 0}, "10, offset=-2)"},
        {"symmetric", {2.5, ExtrusionDirection::symmetric, 0, 0, 0}, "2.5, direction=\"symmetric\")"},
        {"negative radius", {10, ExtrusionDirection::positive, -1, 0, 0}, "10)"},
    };
    for (const auto& c : cases) {
        // Each case starts with no elements, bodies or commands. Otherwise the count of one
        // extruded body below would fail from the second case on.
        sketch = {};
        design = Design::create();
        logger = CADCommandLogger::create();
        Service fresh{*design, *logger};
        const auto area = rectangle();
        const auto bodies =
            fresh.extrudeSelectedAreas(adapters({area}), c.request, context({area}), sketch.provider(), true);
        ASSERT_EQ(bodies.size(), 1u) << c.what;
        const auto& body = *bodies.front();
        // The inside point (5, 2.5) is the middle of the 10 × 5 rectangle, and the loop names its
        // sides in drawing order.
        EXPECT_EQ(lastLine(),
                  body.name() + " = cad.extrude(\"xy\", region(loop=[l1, l2, l3, l4], inside=(5, 2.5)), " + c.tail)
            << c.what;
        EXPECT_EQ(design->bodies().extrudedBodies().size(), 1u);
        // The distance drives the body as a fixed variable holding exactly the requested value.
        EXPECT_TRUE(design->variables().isVariableFixed(body.refDistance));
        EXPECT_DOUBLE_EQ(design->variables().variableValue(body.refDistance).value(), c.request.distance);
        ASSERT_TRUE(body.regionRecipe && body.topology()) << c.what;
        EXPECT_EQ(body.regionRecipe->planeIndex(), 0);
        EXPECT_TRUE(body.sdf()) << c.what;
        // A symmetric body grows to both sides of the plane, so its far corner names carry "_pos";
        // a one-sided body has just "_v0".
        EXPECT_EQ(logger->symbolRegistry().existingVariableName(ModelObjectRef(*body.topology()->farEndPoints[0])),
                  body.name() + (c.request.direction == ExtrusionDirection::symmetric ? "_pos_v0" : "_v0"));
    }
}

TEST_F(SketchBodyOperations, ConnectedAreasMakeOneBodySeparateOnesOneEach) {
    sketch.line("a", {0, 0}, {4, 0});
    sketch.line("b", {4, 0}, {4, 4});
    sketch.line("c", {4, 4}, {0, 4});
    sketch.line("d", {0, 4}, {0, 0});
    sketch.line("e", {4, 0}, {8, 0});
    sketch.line("f", {8, 0}, {8, 4});
    sketch.line("g", {8, 4}, {4, 4});
    const auto left = sketch.face({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {"a", "b", "c", "d"});
    // Line b bounds both faces but is walked in opposite directions: upwards in the left face,
    // downwards here as the closing side.
    const auto right = sketch.face({{4, 0}, {8, 0}, {8, 4}, {4, 4}}, {"e", "f", "g", "b"});
    const auto joined = extrude({left, right}, {3});
    ASSERT_EQ(joined.size(), 1u);
    // Four sides and four sides make eight; b drops out of both because it lies between the joined
    // faces, which leaves six.
    EXPECT_EQ(joined.front()->regionRecipe->regionIntent().outerLoop().size(), 6u);

    sketch.circle("c1", {20, 0}, 1);
    sketch.circle("c2", {30, 0}, 1);
    const auto discs = extrude({sketch.disc("c1", {20, 0}, 1), sketch.disc("c2", {30, 0}, 1)}, {3});
    ASSERT_EQ(discs.size(), 2u);
    // Strips the "body" prefix to compare numbers. The joined body has already taken a name in
    // this design, so the test asks for consecutive numbers and not for fixed ones.
    const int first = std::stoi(discs[0]->name().substr(4));
    EXPECT_EQ(discs[1]->name(), "body" + std::to_string(first + 1));
    EXPECT_EQ(design->bodies().extrudedBodies().size(), 3u);
}

TEST_F(SketchBodyOperations, FacesAroundAnUnselectedFaceMakeABodyWithThatHole) {
    // A frame: outer square o1–o4, inner square i1–i4, cut at its corners by
    // the diagonals d1–d4 into four faces.
    const std::vector<Point2> outer{{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    const std::vector<Point2> inner{{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    for (int i = 0; i < 4; ++i) {
        sketch.line("o" + std::to_string(i + 1), outer[i], outer[(i + 1) % 4]);
        sketch.line("i" + std::to_string(i + 1), inner[i], inner[(i + 1) % 4]);
        sketch.line("d" + std::to_string(i + 1), outer[i], inner[i]);
    }
    std::vector<DetectedArea> faces;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        // Walks out along o, in along the next diagonal, back along i and out along its own
        // diagonal. Face 0 is o1, d2, i1, d1. Each diagonal thus lies between two faces and
        // disappears on joining, while each inner side belongs to one frame face and remains as
        // the edge of the hole.
        faces.push_back(sketch.face(
            {outer[i], outer[j], inner[j], inner[i]}, {"o" + std::to_string(i + 1), "d" + std::to_string(j + 1),
                                                       "i" + std::to_string(i + 1), "d" + std::to_string(i + 1)}));
    }
    const auto square = sketch.face(inner, {"i1", "i2", "i3", "i4"});
    auto all = faces;
    // The square is known to the sketch but not selected; that difference between the two lists is
    // the hole.
    all.push_back(square);
    const auto bodies = extrude(faces, {2}, true, all);
    ASSERT_EQ(bodies.size(), 1u);
    const auto& body = *bodies.front();
    ASSERT_TRUE(body.holes);
    ASSERT_EQ(body.holes->size(), 1u);
    ASSERT_TRUE(body.regionRecipe->regionIntent().holeLoops());
    EXPECT_EQ(body.regionRecipe->regionIntent().holeLoops()->front().size(), 4u);
    ASSERT_TRUE(body.topology()->holeTopologies);
    EXPECT_EQ(body.topology()->holeTopologies->size(), 1u);
}

TEST_F(SketchBodyOperations, UnnamedBoundaryElementMakesNothing) {
    sketch.line("l1", {0, 0}, {2, 0});
    // The leading '?' keeps this side out of the provider's names, yet the face can still cite it
    // as "?".
    sketch.line("?", {2, 0}, {2, 2});
    sketch.line("l3", {2, 2}, {0, 2});
    sketch.line("l4", {0, 2}, {0, 0});
    const auto area = sketch.face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {"l1", "?", "l3", "l4"});
    const auto next = design->variables().nextRef();
    const auto elements = design->elements().size();
    try {
        extrude({area}, {5});
        // FAIL returns from the test, so the checks below run only after the expected exception.
        FAIL() << "no error";
    } catch (const CADCommandError& error) {
        EXPECT_EQ(error.description(),
                  "Invalid reference: Cannot derive a directed boundary loop for the selected region — boundary "
                  "elements may be unnamed or the merged boundary is open");
    }
    // An unchanged next reference shows that the refusal came before a single variable was
    // allocated, which is stricter than allocating and clearing again.
    EXPECT_EQ(design->variables().nextRef(), next);
    EXPECT_EQ(design->elements().size(), elements);
    EXPECT_TRUE(design->bodies().extrudedBodies().empty());
    EXPECT_TRUE(logger->commands().empty());
}

TEST_F(SketchBodyOperations, WithoutLoggingBodiesComeWithoutLines) {
    const auto area = rectangle();
    // Already holds the four lines from rectangle(), so the check is that nothing was added, not
    // that the log is empty.
    const auto before = logger->commands();
    EXPECT_EQ(extrude({area}, {5}, false).size(), 1u);
    // Here logging is asked for and the logger itself is silent. Together with the call above,
    // both ways of turning logging off must still yield the bodies.
    logger->setSuspended(true);
    EXPECT_EQ(extrude({area}, {5}, true).size(), 1u);
    EXPECT_EQ(service
                  .revolveSelectedAreas(
                      adapters({area}), *testing_area::line({-1, 0}, {-1, 1}), 90, 0, context({area}),
                      [] { return std::string("l9"); }, sketch.provider(), true)
                  .size(),
              1u);
    EXPECT_EQ(logger->commands(), before);
    EXPECT_EQ(design->bodies().extrudedBodies().size(), 2u);
    EXPECT_EQ(design->bodies().revolvedBodies().size(), 1u);
}

TEST_F(SketchBodyOperations, RevolutionsGetPointsUnlessTheyTurnWhole) {
    const auto area = rectangle();
    const auto axis = testing_area::line({-1, 0}, {-1, 1});
    // The axis belongs to no sketch element map; its name reaches the service through the
    // callback, which here answers "l5".
    auto revolve = [&](double angle) {
        return service
            .revolveSelectedAreas(
                adapters({area}), *axis, angle, 0, context({area}), [] { return std::string("l5"); }, sketch.provider(),
                true)
            .front();
    };
    // Turns of 360 and -720 degrees close on themselves, so there is no start or end face to carry
    // points. The sign and the number of whole turns make no difference.
    EXPECT_FALSE(revolve(360)->topology());
    EXPECT_FALSE(revolve(-720)->topology());
    // Just short of a whole turn still counts as partial, so the test for a whole turn must not be
    // loose enough to swallow 0.0001 of a degree.
    const auto partial = revolve(359.9999);
    ASSERT_TRUE(partial->topology());
    EXPECT_EQ(partial->axisLineName, "l5");
    // l5 was not declared to the logger, and the line cites it as ref("l5") while the declared
    // sides stay bare.
    EXPECT_EQ(lastLine(), partial->name() +
                              " = cad.revolve(\"xy\", region(loop=[l1, l2, l3, l4], inside=(5, 2.5)), ref(\"l5\"), "
                              "359.9999)");
    EXPECT_EQ(design->bodies().revolvedBodies().size(), 3u);
}

TEST_F(SketchBodyOperations, ZeroLengthAxisWritesNoNonFiniteVariable) {
    LogCapture log;
    const auto area = rectangle();
    // Both ends coincide, so the axis has no direction: normalising it would divide zero by zero
    // and give NaN.
    const auto axis = testing_area::line({-1, 0}, {-1, 0});
    const auto bodies = service.revolveSelectedAreas(
        adapters({area}), *axis, 90, 0, context({area}), [] { return std::string("l5"); }, sketch.provider(), true);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_FALSE(bodies.front()->topology());
    EXPECT_TRUE(log.contains("Revolve '" + bodies.front()->name() + "': axis points coincide; no topology points."));
    // Recomputes the derived values before the check, so a NaN that appears only on refresh is
    // caught as well.
    design->refreshDerivedGeometry();
    EXPECT_TRUE(allVariablesFinite());
}

// The window's revolve refuses an axis through the profile, as the script's
// revolve does: the far part would fold into a bore. An axis along an edge
// or beside the profile is fine.
TEST_F(SketchBodyOperations, AnAxisThroughTheProfileIsRefusedAndLeavesNothing) {
    const auto area = rectangle();
    const auto before = logger->commands();
    const auto next = design->variables().nextRef();
    // The line x = 5 splits the rectangle, which spans x = 0 to 10, into two halves on opposite
    // sides of the axis.
    const auto through = testing_area::line({5, -1}, {5, 6});
    try {
        service.revolveSelectedAreas(
            adapters({area}), *through, 360, 0, context({area}), [] { return std::string("l5"); }, sketch.provider(),
            true);
        ADD_FAILURE() << "an axis through the profile was taken";
    } catch (const CADCommandError& error) {
        EXPECT_EQ(
            error.description(), "Execution failed: Cannot revolve about 'l5': the profile crosses the revolve axis");
    }
    EXPECT_TRUE(design->bodies().revolvedBodies().empty());
    EXPECT_EQ(logger->commands(), before);
    EXPECT_EQ(design->variables().nextRef(), next);

    // The axes lie along the left side at x = 0, along the right side at x = 10 and clear of the
    // profile at x = -3. The last two are one unit long against a side of 5, so an axis need not
    // be as long as the profile. The first entry spells out the pair type for the whole list.
    for (const auto& [from, to] :
         {std::pair<Point2, Point2>{{0, -1}, {0, 6}}, {{10, 0}, {10, 1}}, {{-3, 0}, {-3, 1}}}) {
        const auto axis = testing_area::line(from, to);
        EXPECT_EQ(service
                      .revolveSelectedAreas(
                          adapters({area}), *axis, 360, 0, context({area}), [] { return std::string("l6"); },
                          sketch.provider(), true)
                      .size(),
                  1u);
    }
    EXPECT_EQ(design->bodies().revolvedBodies().size(), 3u);
}

TEST_F(SketchBodyOperations, FailedLineLeavesNothingOfTheGroup) {
    const auto area = rectangle();
    const auto elements = design->elements().size();
    // Taken before both attempts, so the loop at the end covers the variables of either one.
    const auto next = design->variables().nextRef();
    // A sketch index the script has no name for: the context line fails.
    logger->updateSketchContext(7, {"XY", "YZ", "ZX"});
    EXPECT_ANY_THROW(extrude({area}, {5}));
    // Restores a valid context; otherwise the second attempt would fail on the context line again
    // and never reach the body's own line.
    logger->updateSketchContext(0, {"XY", "YZ", "ZX"});
    // A number the script cannot hold: the body's own line fails.
    EXPECT_ANY_THROW(extrude({area}, {5, ExtrusionDirection::positive, std::numeric_limits<double>::infinity()}));
    EXPECT_TRUE(design->bodies().extrudedBodies().empty());
    EXPECT_EQ(design->elements().size(), elements);
    // These failures come late, so references may have been handed out and the counter may have
    // moved. What must hold is that none of them still has a value.
    for (auto ref = next; ref != design->variables().nextRef(); ref = offsetRef(ref, 1)) {
        EXPECT_FALSE(design->variables().variableValue(ref)) << "a dropped driving variable";
    }
}

// What the extrusion panel hands over is checked by the script's own rules
// before anything is made, and refused in the panel in the script's words:
// no body, no line, no driving variable left.
TEST_F(SketchBodyOperations, ValuesTheScriptRefusesAreRefusedInThePanelAndLeaveNothing) {
    const auto area = rectangle();
    const auto elements = design->elements().size();
    const auto lines = logger->commands();
    const std::string range = " must lie within the working range of ±1000000 mm (1 km), not 2000000";
    // Values are strings because the panel's fields hold text. In the draft row the walls lean in
    // by 30 degrees, so they meet at 2.5 / tan 30° = 4.33 mm, well before the distance of 10.
    const struct {
        std::string distance, edgeRadius, offset, draft, message;
    } cases[] = {
        {"0.0001", "0", "0", "0",
         "extrude(): distance must be at least 0.001 mm in size (the thinnest body the program meshes), not 0.0001"},
        {"2000000", "0", "0", "0", "extrude(): distance" + range},
        {"10", "2000000", "0", "0", "extrude(): edge_radius" + range},
        {"10", "0", "2000000", "0", "extrude(): offset" + range},
        // The 5 mm side closes where each wall has moved in by 2.5.
        {"10", "0", "0", "-30",
         "extrude(): draft -30 closes the profile at 4.33 mm, before the distance 10: give a smaller draft or a "
         "shorter distance"},
    };
    for (const auto& c : cases) {
        // A new panel for each case, so an error message cannot carry over from the one before.
        ExtrusionPanelModel panel(false);
        panel.distanceText = c.distance;
        panel.edgeRadiusText = c.edgeRadius;
        panel.offsetText = c.offset;
        panel.draftText = c.draft;
        const auto next = design->variables().nextRef();
        // The callback passes the panel's values on in the request's field order. A refusal has to
        // come back as false with the text in errorMessage; an exception leaving applyExtrusion
        // would fail the test.
        EXPECT_FALSE(panel.applyExtrusion(true, [&](const ExtrusionPanelModel::Extrusion& values) {
            extrude({area}, {values.distance, values.direction, values.edgeRadius, values.offset, values.draftDegrees});
        })) << c.message;
        EXPECT_EQ(panel.errorMessage, c.message);
        EXPECT_TRUE(design->bodies().extrudedBodies().empty()) << c.message;
        EXPECT_EQ(logger->commands(), lines) << c.message;
        EXPECT_EQ(design->elements().size(), elements) << c.message;
        for (auto ref = next; ref != design->variables().nextRef(); ref = offsetRef(ref, 1)) {
            EXPECT_FALSE(design->variables().variableValue(ref)) << c.message;
        }
    }
}

// An edge radius beyond what the profile takes is no refusal: the body is
// rounded at 0.4 of its narrower side and the line keeps the radius asked
// for, so the next run builds the same body; the window says where it
// rounds in the words the run's warning has.
TEST_F(SketchBodyOperations, AnEdgeRadiusBeyondTheCapBuildsTheCappedBodyAndWritesTheRadius) {
    const auto area = rectangle();
    LogCapture log;
    // The sides are 10 and 5, so the cap is 0.4 × 5 = 2 and the requested 6 lies above it. The
    // body takes 2, the logged line keeps 6.
    const auto bodies = extrude({area}, {10, ExtrusionDirection::positive, 6, 0, 0});
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_TRUE(log.contains("Body '" + bodies.front()->name() +
                             "': edge_radius 6 rounds at 2, 0.4 of the profile's narrower side"))
        << ::testing::PrintToString(log.messages());
    EXPECT_EQ(lastLine(), bodies.front()->name() +
                              " = cad.extrude(\"xy\", region(loop=[l1, l2, l3, l4], inside=(5, 2.5)), 10, "
                              "edge_radius=6)");
    // Looks into the body's field for the extruded polygon, because the radius in effect shows
    // there and not in the logged line. The cast gives null for another kind of field, hence the
    // assertion before it is read.
    const auto* leaf = sdfAs<SDFExtrudedPolygon>(*bodies.front()->sdf());
    ASSERT_TRUE(leaf);
    EXPECT_FLOAT_EQ(leaf->roundR, 2);
}

// Adds a second plane parallel to xy at height 10 with its own elements, so that a loft has two
// ends. The inherited sketch stays the set for plane 0.
class SketchLoft : public SketchBodyOperations {
protected:
    int top = -1;
    NamedElements topSketch;
    void SetUp() override {
        SketchBodyOperations::SetUp();
        auto o = Point3D::create(design, 0, 0, 10);
        auto n = Vector3D::create(design, 0, 0, 1);
        // The returned index serves both as the plane index of a side and as the position in the
        // reference system's list, so the two uses cannot drift apart.
        top = design->referenceSystem().add(Plane3D::create(design, o, n), "Top");
    }
    // The faces must have been cut from the elements passed with them, since their boundary ids
    // are looked up there. The provider points at those elements, so they must outlive the
    // returned side; the fixture's members do.
    Service::LoftSide side(int plane, const std::string& name, const NamedElements& elements,
                           const std::vector<DetectedArea>& areas) const {
        return {plane, name, adapters(areas), elements.byID, elements.provider()};
    }
};

TEST_F(SketchLoft, LoftBetweenTwoRegions) {
    const auto start = rectangle();
    topSketch.circle("c1", {5, 2.5}, 2);
    // Declared like the rectangle's lines, so the end region is written as loop=[c1] with the bare
    // name.
    declare({"c1"});
    const auto end = topSketch.disc("c1", {5, 2.5}, 2);
    service.loftSelectedAreas(
        side(0, "xy", sketch, {start}), side(top, "top", topSketch, {end}), *design->referenceSystem().list()[top]);
    ASSERT_EQ(design->bodies().loftedBodies().size(), 1u);
    const auto& body = *design->bodies().loftedBodies().front();
    EXPECT_EQ(body.startRegionRecipes.size(), 1u);
    EXPECT_EQ(body.endRegionRecipes.front().planeIndex(), top);
    ASSERT_TRUE(body.topology());
    // Both inside points are (5, 2.5): the middle of the rectangle and the centre of the disc. The
    // plane names are those given to side(), so the line has "top" although the plane was added as
    // "Top".
    EXPECT_EQ(lastLine(), body.name() +
                              " = cad.loft(start_plane=\"xy\", start_region=region(loop=[l1, l2, l3, l4], inside=(5, "
                              "2.5)), end_plane=\"top\", end_region=region(loop=[c1], inside=(5, 2.5)))");
}

TEST_F(SketchLoft, StartFacesMustFormOneRegion) {
    sketch.circle("c1", {0, 0}, 1);
    sketch.circle("c2", {5, 0}, 1);
    topSketch.circle("c3", {0, 0}, 1);
    try {
        // The centres are 5 apart with radii of 1, so the discs do not touch. An extrusion would
        // make two bodies of such a selection, but a loft needs one start region. The end side is
        // a plain disc, so the refusal can only concern the start.
        service.loftSelectedAreas(side(0, "xy", sketch, {sketch.disc("c1", {0, 0}, 1), sketch.disc("c2", {5, 0}, 1)}),
                                  side(top, "top", topSketch, {topSketch.disc("c3", {0, 0}, 1)}),
                                  *design->referenceSystem().list()[top]);
        FAIL() << "no error";
    } catch (const CADCommandError& error) {
        EXPECT_EQ(error.description(),
                  "Invalid reference: Loft start profile must be one connected region — the selected faces on this "
                  "plane form disjoint regions.");
    }
    EXPECT_TRUE(design->bodies().loftedBodies().empty());
}

TEST_F(SketchLoft, InvalidLoftAddsNothing) {
    const auto start = rectangle();
    const auto before = logger->commands();
    try {
        // Both ends are the same face on the same plane, so there is no distance to loft across.
        // The regions themselves are valid, and the refusal comes as a LoftError, not as a
        // CADCommandError.
        service.loftSelectedAreas(
            side(0, "xy", sketch, {start}), side(0, "xy", sketch, {start}), *design->referenceSystem().xy());
        FAIL() << "no error";
    } catch (const LoftError& error) {
        EXPECT_EQ(error.kind(), LoftError::Kind::degeneratePlanes);
    }
    EXPECT_TRUE(design->bodies().loftedBodies().empty());
    // The rectangle's four declarations remain and no loft line follows them.
    EXPECT_EQ(logger->commands(), before);
}

}  // namespace
