// Solver diagnostics with a given verdict and counts, as the badge tests show them.
#pragma once

#include "Design/SketchDiagnostics.hpp"

namespace brenmoor {

inline SketchDiagnostics badgeDiagnostics(SketchDiagnostics::Classification verdict, int freeVariables = 0,
                                          int equations = 0, int rank = 0) {
    SketchDiagnostics diagnostics;
    diagnostics.classification = verdict;
    diagnostics.freeVariableCount = freeVariables;
    diagnostics.equationCount = equations;
    diagnostics.rank = rank;
    return diagnostics;
}

}  // namespace brenmoor
