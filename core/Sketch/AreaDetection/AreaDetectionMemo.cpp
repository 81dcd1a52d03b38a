#include "Sketch/AreaDetection/AreaDetectionMemo.hpp"

#include <bit>
#include <optional>
#include <string>

#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/AreaDetectionConstraints.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Utilities/BitMixing.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

// Appends the values detection reads as 64-bit words: doubles by their bits
// (so -0.0 and 0.0, or two NaNs of other payloads, stay apart: a detection
// repeated for them costs time, never a wrong area).
class InputWriter {
public:
    explicit InputWriter(std::vector<std::uint64_t>& words) : words_(words) {}

    InputWriter& word(std::uint64_t value) {
        words_.push_back(value);
        return *this;
    }
    InputWriter& number(double value) { return word(std::bit_cast<std::uint64_t>(value)); }
    InputWriter& point(const Point2& p) { return number(p.x()).number(p.y()); }
    InputWriter& optionalPoint(const std::optional<Point2>& p) { return p ? word(1).point(*p) : word(0); }
    InputWriter& text(const std::string& text) {
        word(text.size());
        std::uint64_t packed = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            packed |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i % 8));
            if (i % 8 == 7 || i + 1 == text.size()) {
                word(packed);
                packed = 0;
            }
        }
        return *this;
    }
    template <typename Twin>
    InputWriter& identity(const Twin* twin) {
        return word(twin ? twin->objectId() : 0);
    }
    // A sketch point with its twin, whose identity ties constraints to it.
    InputWriter& point(const std::shared_ptr<Point2D>& point) {
        if (!point) return word(0);
        word(point->objectId()).identity(point->point3D.lock().get());
        return word(static_cast<std::uint64_t>(point->pointKind)).point(point->p);
    }

    void element(const Element2D& element) {
        word(element.objectId()).word(static_cast<std::uint64_t>(element.kind()));
        visitElement(element, Overloaded{
                                  [&](const Point2D&) {},
                                  [&](const Line2D& line) {
                                      word(line.isConstruction).identity(line.line3D.lock().get());
                                      point(line.point1).point(line.point2);
                                  },
                                  [&](const Circle2D& circle) {
                                      word(circle.isConstruction).identity(circle.circle3D.get());
                                      point(circle.center).number(circle.radius);
                                  },
                                  [&](const Arc2D& arc) {
                                      word(arc.isConstruction).identity(arc.arc3D.get()).word(arc.clockwise);
                                      point(arc.center).point(arc.startPoint).point(arc.endPoint);
                                  },
                                  [&](const Ellipse2D& ellipse) {
                                      word(ellipse.isConstruction).identity(ellipse.ellipse3D.get());
                                      point(ellipse.focus1).point(ellipse.focus2).point(ellipse.point);
                                  },
                                  [&](const Spline2D& spline) { this->spline(spline); },
                                  [&](const Area2DAdapter&) {},
                              });
    }

    // The pieces as detection reads them: they are cached apart from the
    // points and rebuilt only when the spline is re-read after a solve.
    void spline(const Spline2D& spline) {
        word(spline.isConstruction).identity(spline.spline3D.get()).word(spline.isClosed());
        word(spline.controlPoints().size());
        for (const auto& control : spline.controlPoints()) {
            point(control.position).optionalPoint(control.inTangent).optionalPoint(control.outTangent);
            word(static_cast<std::uint64_t>(control.tangentMode));
        }
        word(spline.segments().size());
        for (const auto& piece : spline.segments()) {
            point(piece.p0).point(piece.p1).point(piece.p2).point(piece.p3);
            number(piece.parameterStart).number(piece.parameterEnd);
        }
    }

    // Its parameters (the duplicate key names them), the elements it holds,
    // the values it reads and its last error, which tells detection whether
    // it holds.
    void constraint(const Constraint& constraint) {
        word(constraint.objectId()).word(static_cast<std::uint64_t>(constraint.kind()));
        text(constraint.duplicateKey()).number(constraint.error());
        const auto elements = constraint.directElements();
        word(elements.size());
        for (const Element3D* element : elements) identity(element);
        const auto design = constraint.design();
        const auto refs = constraint.allRefs();
        word(refs.size());
        for (const VarRef ref : refs) {
            const auto value = design ? design->variables().variableValue(ref) : std::nullopt;
            word(static_cast<std::uint64_t>(rawRef(ref)));
            if (value) {
                word(1).number(*value);
            } else {
                word(0);
            }
        }
    }

    void plane(const Plane3D* plane) {
        if (!plane) {
            word(0);
            return;
        }
        word(plane->objectId());
        const PlaneFrame frame = plane->localFrame();
        for (const double value : frame.sketch2world.reshaped()) number(value);
        for (const double value : frame.world2sketch.reshaped()) number(value);
    }

private:
    std::vector<std::uint64_t>& words_;
};

std::uint64_t hashOf(const std::vector<std::uint64_t>& words) {
    std::uint64_t hash = words.size();
    for (const std::uint64_t word : words) hash = mix64(hash ^ word);
    return hash;
}

// Copies made anew as a detection makes them.
std::vector<DetectedArea> freshCopies(const std::vector<DetectedArea>& areas) {
    std::vector<DetectedArea> copies = areas;
    for (DetectedArea& area : copies) area.id = Uuid();
    return copies;
}

}  // namespace

AreaDetectionMemo::Input AreaDetectionMemo::inputOf(const Elements& elements, const Constraints& constraints,
                                                    const Plane3D* plane) {
    Input input;
    InputWriter out(input.words);
    out.plane(plane);
    out.word(elements.size());
    for (const auto& element : elements) {
        if (element) {
            out.element(*element);
        } else {
            out.word(0);
        }
    }
    for (const auto& constraint : constraints) {
        if (constraint && areaDetectionReads(*constraint)) out.constraint(*constraint);
    }
    input.hash = hashOf(input.words);
    return input;
}

std::vector<DetectedArea> AreaDetectionMemo::detectAreas(const AreaDetectionEngine& engine, const Elements& elements,
                                                         const Constraints& constraints,
                                                         const std::shared_ptr<Plane3D>& plane) {
    Input input = inputOf(elements, constraints, plane.get());
    {
        std::lock_guard lock(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (!(entry->input == input)) continue;
            auto areas = freshCopies(entry->areas);
            Entry used = std::move(*entry);
            entries_.erase(entry);
            entries_.push_back(std::move(used));
            return areas;
        }
    }
    // Detected without the lock: another thread may detect another input
    // meanwhile. A detection stopped half-way throws and stores nothing.
    auto areas = engine.detectAreas(elements, constraints, plane);
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(input), areas});
    while (entries_.size() > capacity) entries_.pop_front();
    return areas;
}

}  // namespace brenmoor
