/*
 * Turns a body's geometry and mesh settings into the text that keys its mesh. A signature overload
 * takes the design's state lock, appends the parts to a SignatureWriter in a fixed order and moves
 * the text out. A boolean embeds the texts of its inputs, looked up by name and walked recursively
 * with a set of the names on the current path. Signing an extruded, revolved or lofted input takes
 * the state lock again during that walk, so the same thread must be able to lock it twice. A
 * setting that changes the mesh needs a part here, or differing bodies would share an entry.
 */
#include <mutex>
#include <type_traits>

#include "Design/Bodies/BodyKinds.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/Overloaded.hpp"
#include "Utilities/WorkerPool.hpp"

// The signature texts. Every number goes through one fixed form with eight
// places (never the process locale, and -0.0 keeps its sign), so equal inputs
// give equal texts on every machine. Texts are appended to one string: a
// signature of a large profile holds tens of thousands of numbers.

namespace brenmoor {
namespace {

using Polygon = std::vector<Eigen::Vector2d>;
using SegmentList = std::vector<BoundarySegment>;

// Writes one signature, its parts separated by "|".
class SignatureWriter {
public:
    explicit SignatureWriter(const char* kind) : text_(kind) {}

    // Room for the profile's numbers up front, so a large profile's text
    // grows without being copied again and again.
    SignatureWriter& reserve(std::size_t points, std::size_t segments) {
        // An estimate, not a limit: 1000 points and 10 segments reserve 512 + 32000 + 1600 = 34112
        // bytes. A longer text still comes out right but has to be copied into a larger buffer,
        // which the huge page advice below did not cover.
        text_.reserve(512 + 32 * points + 160 * segments);
        // Tens of megabytes for a long spline's profile.
        LargeBuffers::adviseHugePages(text_.data(), text_.capacity());
        return *this;
    }

    // Starts the next part, optionally with a label such as "distance=".
    SignatureWriter& part(const char* label = "") {
        // The bar goes in front of the label, so a text starts with its kind and an empty part
        // still leaves its mark: "extrude|...||...". Unlabelled parts are told apart by position
        // alone.
        text_ += '|';
        text_ += label;
        return *this;
    }
    SignatureWriter& text(const std::string& text) {
        text_ += text;
        return *this;
    }
    SignatureWriter& scalar(double value) {
        // 1.25 becomes "1.25000000". Two values that agree to eight places get the same text and
        // so count as the same input.
        NumericFormatting::appendFixed(text_, value, 8);
        return *this;
    }
    SignatureWriter& point(const Eigen::Vector2d& point) {
        scalar(point.x());
        text_ += ',';
        return scalar(point.y());
    }
    SignatureWriter& polygon(const Polygon& polygon) {
        return joined(polygon, ';', [](SignatureWriter& out, const Eigen::Vector2d& p) { out.point(p); });
    }
    SignatureWriter& segments(const SegmentList& segments) {
        return joined(segments, ';', [](SignatureWriter& out, const BoundarySegment& s) { out.segment(s); });
    }
    SignatureWriter& segmentList(const std::optional<SegmentList>& list) {
        // An absent list reads "none" while a present but empty one adds nothing, so the two give
        // different keys.
        return list ? segments(*list) : text("none");
    }
    SignatureWriter& holes(const std::optional<std::vector<Polygon>>& holes) {
        if (!holes) return text("none");
        // Brackets are needed because the comma also separates the coordinates of a point: two
        // holes read "[x,y;x,y],[x,y]", and the end of one hole stays visible.
        return joined(
            *holes, ',', [](SignatureWriter& out, const Polygon& hole) { out.bracketed([&] { out.polygon(hole); }); });
    }
    SignatureWriter& curvedHoles(const std::optional<std::vector<SegmentList>>& holes) {
        if (!holes) return text("none");
        return joined(*holes, ',', [](SignatureWriter& out, const SegmentList& hole) {
            out.bracketed([&] { out.segments(hole); });
        });
    }
    SignatureWriter& plane(int index, const Design& design) {
        const auto& planes = design.referenceSystem().list();
        // The sign is tested first, as a negative index cast to an unsigned size would turn into a
        // huge number. The missing index is still written, so two bodies with different missing
        // planes do not share a text.
        if (index < 0 || static_cast<std::size_t>(index) >= planes.size()) {
            return text("plane(index:" + std::to_string(index) + ",missing)");
        }
        const Plane3D& plane = *planes[static_cast<std::size_t>(index)];
        // The coordinates follow the index so that moving a plane changes the key even though its
        // index stays the same.
        text("plane[" + std::to_string(index) + "]");
        for (double coordinate : {plane.origin->x(), plane.origin->y(), plane.origin->z(), plane.normal->x(),
                                  plane.normal->y(), plane.normal->z()}) {
            text_ += ',';
            scalar(coordinate);
        }
        return *this;
    }
    // The body's quality, else the design's.
    SignatureWriter& quality(const Body& body, const Design& design) {
        // Only the quality in effect is written: a body that sets the same quality as the design's
        // gets the same text as one that inherits it.
        return text(rawValue(body.meshQuality().value_or(design.meshQuality)));
    }
    // The shortest text that reads back to the same double ("0.5", "2.0").
    SignatureWriter& cellSize(const Body& body) {
        const auto size = body.meshCellSize();
        // The dash marks a body without a cell size of its own and cannot be mistaken for a
        // number, since the part ends right after it.
        return text(size ? NumericFormatting::pythonRepr(*size) : "-");
    }
    // Exact meshers serve only sharp-edged, undrafted profiles.
    SignatureWriter& mesher(double edgeRadius, double draft) {
        // The comparison is on the exact values, not the rounded texts. A draft of 1e-10 prints as
        // "0.00000000" like a true zero, and this part is what keeps the two apart.
        return text(edgeRadius == 0 && draft == 0 ? "exact" : "dc");
    }

    // Leaves the writer's text moved out, so this must be the last call on a writer.
    std::string take() { return std::move(text_); }

private:
    // Items of a long list (a long spline's hundreds of thousands of
    // points) are written in runs on the worker pool and joined in order:
    // the same text, in a fraction of the time.
    static constexpr std::size_t itemsPerRun = 16384;

    template <typename Item, typename Write>
    SignatureWriter& joined(const std::vector<Item>& items, char separator, Write write) {
        // Rounds up, so a partly filled last run counts. Up to 49152 items make at most 3 runs and
        // are written in place; 49153 items make 4 and go to the pool, the last run holding a
        // single item. An empty list makes 0 runs and writes nothing.
        const std::size_t runs = (items.size() + itemsPerRun - 1) / itemsPerRun;
        if (runs < 4) {
            writeRun(items, 0, items.size(), separator, write);
            return *this;
        }
        // Sized before the runs start: a run writes just its own element, so the workers need no
        // lock between them. They must not take the design's state lock either, as the calling
        // thread holds it while it waits for them.
        std::vector<std::string> texts(runs);
        parallelFor(runs, [&](std::size_t run) {
            SignatureWriter out("");
            out.writeRun(items, run * itemsPerRun, std::min(items.size(), (run + 1) * itemsPerRun), separator, write);
            texts[run] = out.take();
        });
        for (std::size_t run = 0; run < runs; ++run) {
            // A run puts no separator at its own ends, so the one between two runs is added here.
            // Without it the last item of one run would merge with the first of the next, and the
            // text would differ from the one written in place.
            if (run > 0) text_ += separator;
            text_ += texts[run];
        }
        return *this;
    }
    template <typename Item, typename Write>
    void writeRun(const std::vector<Item>& items, std::size_t first, std::size_t last, char separator,
                  const Write& write) {
        for (std::size_t i = first; i < last; ++i) {
            if (i > first) text_ += separator;
            write(*this, items[i]);
        }
    }
    template <typename Write>
    void bracketed(Write write) {
        text_ += '[';
        write();
        text_ += ']';
    }
    void segment(const BoundarySegment& segment) {
        // A straight segment reads "x,y->x,y:line", with the curve's own values after the kind for
        // the others. The visit picks a `kind` overload by type, so a new curve type needs an
        // overload that writes whatever shapes it.
        point(segment.fromPoint);
        text_ += "->";
        point(segment.toPoint);
        text_ += ':';
        std::visit([this](const auto& curve) { kind(curve); }, segment.kind);
    }
    void kind(const BoundaryLine&) { text_ += "line"; }
    void kind(const BoundaryCircleArc& arc) {
        text_ += "circle:";
        point(arc.center);
        scalars({arc.radius, arc.startAngle, arc.endAngle});
        // The direction has to be in the text: the same center, radius and angles describe a
        // different arc when run the other way round.
        clockwise(arc.clockwise);
    }
    void kind(const BoundaryEllipseArc& arc) {
        text_ += "ellipse:";
        point(arc.center);
        scalars({arc.semiMajor, arc.semiMinor, arc.rotation, arc.startAngle, arc.endAngle});
        clockwise(arc.clockwise);
    }
    void kind(const BoundaryCubicBezier& bezier) {
        text_ += "bezier:";
        // The control points are enough here, because `segment` has already written both end
        // points.
        point(bezier.control1);
        text_ += ':';
        point(bezier.control2);
    }
    // Each value after a ":".
    void scalars(std::initializer_list<double> values) {
        for (double value : values) {
            text_ += ':';
            scalar(value);
        }
    }
    void clockwise(bool clockwise) { text_ += clockwise ? ":true" : ":false"; }

    std::string text_;
};

// Counts the outline and its holes together. The sum only sizes the buffer and has no effect on
// the text.
std::size_t profilePointCount(const Polygon& outline, const std::optional<std::vector<Polygon>>& holes) {
    std::size_t count = outline.size();
    if (holes) {
        for (const auto& hole : *holes) count += hole.size();
    }
    return count;
}

std::size_t profileSegmentCount(const std::optional<SegmentList>& outline,
                                const std::optional<std::vector<SegmentList>>& holes) {
    // A profile without curves counts as 0 segments, which leaves the estimate to its points.
    std::size_t count = outline ? outline->size() : 0;
    if (holes) {
        for (const auto& hole : *holes) count += hole.size();
    }
    return count;
}

}  // namespace

std::string BodyMeshCache::signature(const ExtrudedBody& body, const Design& design) {
    // Held until the text is complete, so that planes, distance and quality come from one state of
    // the design and not from both sides of an edit.
    std::lock_guard lock(design.stateLock());
    SignatureWriter out("extrude");
    out.reserve(
        profilePointCount(body.boundary, body.holes), profileSegmentCount(body.curvedBoundary, body.curvedHoles));
    out.part().plane(body.sourcePlaneIndex, design);
    out.part().polygon(body.boundary);
    out.part().segmentList(body.curvedBoundary);
    out.part().holes(body.holes);
    out.part().curvedHoles(body.curvedHoles);
    // Writes the resolved number and not where it came from: two bodies whose distances come out
    // equal can share a mesh, and a change to a variable shows up once it changes the distance.
    out.part("distance=").scalar(body.distance(design));
    out.part("direction=").text(rawValue(body.direction));
    out.part("edgeRadius=").scalar(body.edgeRadius);
    out.part("offset=").scalar(body.offset);
    out.part("draft=").scalar(body.draftDegrees);
    out.part("quality=").quality(body, design);
    out.part("cellSize=").cellSize(body);
    out.part("mesher=").mesher(body.edgeRadius, body.draftDegrees);
    out.part("twist=").scalar(body.twistDegrees);
    out.part("twistCenter=");
    // "none" keeps a missing center apart from one placed at the origin, which reads
    // "0.00000000,0.00000000".
    if (body.twistCenter) {
        out.point(*body.twistCenter);
    } else {
        out.text("none");
    }
    return out.take();
}

std::string BodyMeshCache::signature(const RevolvedBody& body, const Design& design) {
    std::lock_guard lock(design.stateLock());
    SignatureWriter out("revolve");
    out.reserve(
        profilePointCount(body.boundary, body.holes), profileSegmentCount(body.curvedBoundary, body.curvedHoles));
    out.part().plane(body.sourcePlaneIndex, design);
    out.part().polygon(body.boundary);
    out.part().segmentList(body.curvedBoundary);
    out.part().holes(body.holes);
    out.part().curvedHoles(body.curvedHoles);
    // The axis is written as its two points in the order given, so swapping them gives another key
    // even though the line is the same.
    out.part().point(body.axisPoint1);
    out.part().point(body.axisPoint2);
    out.part("angle=").scalar(body.angle(design));
    out.part("edgeRadius=").scalar(body.edgeRadius);
    out.part("quality=").quality(body, design);
    out.part("cellSize=").cellSize(body);
    // A revolve passes 0 for the draft, which leaves the edge radius alone to decide between
    // "exact" and "dc".
    out.part("mesher=").mesher(body.edgeRadius, 0);
    return out.take();
}

std::string BodyMeshCache::signature(const LoftedBody& body, const Design& design) {
    std::lock_guard lock(design.stateLock());
    SignatureWriter out("loft");
    // Both ends go into the one estimate, since their profiles share a single buffer.
    out.reserve(
        profilePointCount(body.startBoundary, body.startHoles) + profilePointCount(body.endBoundary, body.endHoles),
        profileSegmentCount(body.startCurvedBoundary, body.startCurvedHoles) +
            profileSegmentCount(body.endCurvedBoundary, body.endCurvedHoles));
    // Start and end carry their own labels and are written in that order, so a loft and its
    // reverse have different keys.
    out.part("start=").plane(body.startPlaneIndex, design);
    out.part("startPoly=").polygon(body.startBoundary);
    out.part("startCurves=").segmentList(body.startCurvedBoundary);
    out.part("startHoles=").holes(body.startHoles);
    out.part("startHoleCurves=").curvedHoles(body.startCurvedHoles);
    out.part("end=").plane(body.endPlaneIndex, design);
    out.part("endPoly=").polygon(body.endBoundary);
    out.part("endCurves=").segmentList(body.endCurvedBoundary);
    out.part("endHoles=").holes(body.endHoles);
    out.part("endHoleCurves=").curvedHoles(body.endCurvedHoles);
    out.part("edgeRadius=").scalar(body.edgeRadius);
    out.part("quality=").quality(body, design);
    out.part("cellSize=").cellSize(body);
    return out.take();
}

std::optional<std::string> BodyMeshCache::signature(const BooleanBody& body, const Design& design) {
    std::lock_guard lock(design.stateLock());
    // Starts empty, without the name of the body itself. If A takes B and B takes A, the walk goes
    // through B and A once and stops at the second B, giving "cycle(B)".
    VisitedNames visited;
    return signature(body, design, visited);
}

std::optional<std::string> BodyMeshCache::signature(const BooleanBody& body, const Design& design,
                                                    VisitedNames& visited) {
    std::vector<std::string> inputs;
    bool everyInputSigned = true;
    // Every input is walked even after one fails, as the cycle markers of the
    // others depend on the same visited set.
    for (const auto& name : body.inputBodyNames) {
        if (visited.count(name)) {
            inputs.push_back("cycle(" + name + ")");
            continue;
        }
        // The name is in the set only while its own inputs are walked. Taking it out afterwards
        // lets a body that is used twice, side by side or through two branches, be signed in full
        // both times; only a body that leads back to itself becomes a cycle marker.
        visited.insert(name);
        auto text = signature(name, design, visited);
        visited.erase(name);
        if (text) {
            inputs.push_back(std::move(*text));
        } else {
            everyInputSigned = false;
        }
    }
    // One input without a signature leaves the whole boolean unsigned: a text that left it out
    // could match a boolean with different inputs.
    if (!everyInputSigned) return std::nullopt;
    SignatureWriter out("boolean");
    out.part("operation=").text(rawValue(body.operation));
    out.part("blend=").text(rawValue(body.blendMode));
    out.part("radius=").scalar(body.blendRadius);
    out.part("quality=").quality(body, design);
    out.part("cellSize=").cellSize(body);
    out.part("inputs=[");
    // Inputs keep the body's order, so the same inputs listed in another order give a different
    // key.
    for (std::size_t i = 0; i < inputs.size(); ++i) out.text(i > 0 ? "," : "").text(inputs[i]);
    out.text("]");
    // An offset body is a one-input union whose distance lives only in its
    // field; without it offsets of one source by different amounts would
    // share a mesh.
    const auto field = body.sdf();
    // The part is added just for offset fields, so the text of other booleans ends at the closing
    // bracket. The local `field` keeps the object in place while the plain pointer into it is
    // read.
    if (const auto* offset = sdfAs<SDFOffset>(field.get())) out.part("offset=").scalar(offset->offset);
    return out.take();
}

std::optional<std::string> BodyMeshCache::signature(const std::string& bodyName, const Design& design,
                                                    VisitedNames& visited) {
    // Inputs are stored as names, so a deleted or renamed input is not found here, and the boolean
    // that asked for it gets no signature.
    auto body = design.bodies().findBody(bodyName);
    if (!body) return std::nullopt;
    return kindSignature(*body, design, &visited);
}

std::optional<std::string> BodyMeshCache::anyBodySignature(const Body& body, const Design& design) {
    // Without a set, a boolean begins a walk of its own and takes the state lock itself.
    return kindSignature(body, design, nullptr);
}

std::optional<std::string> BodyMeshCache::kindSignature(const Body& body, const Design& design, VisitedNames* visited) {
    using Signature = std::optional<std::string>;
    // The lambdas name their return type because some yield a string and others nothing, and the
    // visit needs one common type.
    return visitBody(body, Overloaded{
                               [&](const ExtrudedBody& b) -> Signature { return signature(b, design); },
                               [&](const RevolvedBody& b) -> Signature { return signature(b, design); },
                               [&](const LoftedBody& b) -> Signature { return signature(b, design); },
                               [&](const BooleanBody& b) -> Signature {
                                   // A nested boolean must carry on with the caller's set. With a
                                   // fresh one at each level, two booleans that take each other
                                   // would recurse without end.
                                   return visited ? signature(b, design, *visited) : signature(b, design);
                               },
                               // Sections with a varying count, a mesh carried over from the
                               // source, an instance and its parts: no cached mesh stands for them.
                               [](const MultiLoftedBody&) -> Signature { return std::nullopt; },
                               [](const TransformedBody&) -> Signature { return std::nullopt; },
                               [](const ComponentInstanceBody&) -> Signature { return std::nullopt; },
                               [](const InstancePart&) -> Signature { return std::nullopt; },
                           });
}

}  // namespace brenmoor
