/*
 * Turns the panel's typed texts into a transform step. buildSpec() reads just the fields of the
 * current kind, so bad text left under another operation does not block it, and apply() adds the
 * hide flag. A refusal returns nothing and leaves its reason in errorMessage.
 */
#include "UseCases/TransformPanelModel.hpp"

#include <algorithm>
#include <cmath>

#include "UseCases/PanelNumber.hpp"

namespace brenmoor {

namespace {

std::optional<double> readTransformNumber(const std::string& text) {
    return PanelNumber::read(text, PanelNumber::Trim::whitespaceExceptLineBreaks);
}

// All texts read, in order; nothing at the first that is no number.
template <std::size_t N>
std::optional<std::array<double, N>> readTransformNumbers(const std::array<const std::string*, N>& texts) {
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        auto value = readTransformNumber(*texts[i]);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    return values;
}

}  // namespace

const std::array<TransformPanelModel::KindText, 5>& TransformPanelModel::kinds() {
    static const std::array<KindText, 5> table = {{
        {Kind::move, "move", "Move"},
        {Kind::rotate, "rotate", "Rotate"},
        {Kind::scale, "scale", "Scale"},
        {Kind::mirror, "mirror", "Mirror"},
        {Kind::copy, "copy", "Copy"},
    }};
    return table;
}

TransformPanelModel::TransformPanelModel(std::vector<std::string> planeNames) : planeNames_(std::move(planeNames)) {
    // The mirror plane must be one the picker offers (case counts).
    if (!planeNames_.empty() && std::find(planeNames_.begin(), planeNames_.end(), mirrorPlane) == planeNames_.end()) {
        // Comparison is exact, so a list of "YZ" and "lid" moves the default "yz" to "YZ". An
        // empty list leaves the default alone.
        mirrorPlane = planeNames_.front();
    }
}

std::optional<BodyTransformSpec> TransformPanelModel::buildSpec() {
    // Cleared on each attempt, so a message from an earlier try does not outlive a successful one.
    errorMessage.reset();
    auto refuse = [this](const char* message) -> std::optional<BodyTransformSpec> {
        errorMessage = message;
        return std::nullopt;
    };
    switch (kind) {
        case Kind::move: {
            auto v = readTransformNumbers<3>({&offset[0], &offset[1], &offset[2]});
            if (!v) return refuse("Enter numeric offsets");
            return BodyTransformSpec::translate({(*v)[0], (*v)[1], (*v)[2]});
        }
        case Kind::rotate: {
            auto v =
                readTransformNumbers<7>({&axis[0], &axis[1], &axis[2], &angle, &center[0], &center[1], &center[2]});
            // Values keep the order of the list above: 0 to 2 are the axis, 3 the angle, 4 to 6
            // the centre.
            if (!v) return refuse("Enter numeric values");
            const Eigen::Vector3d direction((*v)[0], (*v)[1], (*v)[2]);
            // Written as a negated comparison so that a NaN length is refused too. The axis is
            // passed on with the length typed.
            if (!(direction.norm() > 1e-9)) return refuse("Axis must be non-zero");
            return BodyTransformSpec::rotate(direction, (*v)[3], {(*v)[4], (*v)[5], (*v)[6]});
        }
        case Kind::scale: {
            if (uniform) {
                auto s = readTransformNumber(factor);
                // Only zero and unreadable text are refused; a negative factor goes through.
                if (!s || *s == 0) return refuse("Factor must be non-zero");
                return BodyTransformSpec::scale(Eigen::Vector3d::Constant(*s));
            }
            auto v = readTransformNumbers<3>({&factors[0], &factors[1], &factors[2]});
            // The test for a missing value must stay first, because the search dereferences v. One
            // zero, as in 1, 0, 1, refuses all three.
            if (!v || std::find(v->begin(), v->end(), 0.0) != v->end()) return refuse("Scale factors must be non-zero");
            return BodyTransformSpec::scale({(*v)[0], (*v)[1], (*v)[2]});
        }
        case Kind::mirror: return BodyTransformSpec::mirror(mirrorPlane);
        case Kind::copy: return BodyTransformSpec::copy();
    }
    return std::nullopt;
}

std::optional<std::pair<BodyTransformSpec, bool>> TransformPanelModel::apply() {
    auto spec = buildSpec();
    if (!spec) return std::nullopt;
    // A copy reports false without changing hideOriginal, so the user's choice is still there
    // after switching to another kind.
    return std::pair{std::move(*spec), kind != Kind::copy && hideOriginal};
}

}  // namespace brenmoor
