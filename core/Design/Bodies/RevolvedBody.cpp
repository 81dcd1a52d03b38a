#include "Design/Bodies/RevolvedBody.hpp"

#include "Design/Design.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"

namespace brenmoor {

std::shared_ptr<const SDFEvaluable> RevolvedBody::makeSDF(const Design& design) const {
    return std::make_shared<const SDFRevolvedPolygon>(*this, design, std::nullopt, static_cast<float>(edgeRadius));
}

double RevolvedBody::angle(const Design& design) const { return design.variableValue(refAngle).value_or(360.0); }

}  // namespace brenmoor
