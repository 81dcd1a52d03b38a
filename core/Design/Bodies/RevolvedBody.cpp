#include "Design/Bodies/RevolvedBody.hpp"

#include "Design/Design.hpp"

namespace brenmoor {

double RevolvedBody::angle(const Design& design) const { return design.variableValue(refAngle).value_or(360.0); }

}  // namespace brenmoor
