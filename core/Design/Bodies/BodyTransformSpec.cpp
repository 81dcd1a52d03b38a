#include "Design/Bodies/BodyTransformSpec.hpp"

#include <algorithm>
#include <cmath>

#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {
std::string numbers(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) {
        if (!text.empty()) text += ',';
        text += NumericFormatting::pythonRepr(value);
    }
    return text;
}
}  // namespace

std::string BodyTransformSpec::opLabel() const {
    switch (step.index()) {
        case 0: return "move";
        case 1: return "rotate";
        case 2: return "scale";
        case 3: return "mirror";
        default: return "copy";
    }
}

double BodyTransformSpec::minScale() const {
    if (const auto* scale = std::get_if<Scale>(&step)) {
        return std::min({std::fabs(scale->factors.x()), std::fabs(scale->factors.y()), std::fabs(scale->factors.z())});
    }
    return 1.0;
}

std::string BodyTransformSpec::signatureToken() const {
    if (const auto* t = std::get_if<Translate>(&step)) {
        return "t:" + numbers({t->vector.x(), t->vector.y(), t->vector.z()});
    }
    if (const auto* r = std::get_if<Rotate>(&step)) {
        return "r:" + numbers({r->axis.x(), r->axis.y(), r->axis.z(), r->angleDeg, r->center.x(), r->center.y(),
                               r->center.z()});
    }
    if (const auto* s = std::get_if<Scale>(&step)) {
        return "s:" + numbers({s->factors.x(), s->factors.y(), s->factors.z()});
    }
    if (const auto* m = std::get_if<Mirror>(&step)) return "m:" + m->planeName;
    return "c";
}

}  // namespace brenmoor
