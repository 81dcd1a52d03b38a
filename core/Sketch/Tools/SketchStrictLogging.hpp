#pragma once

#include <functional>
#include <string>

namespace brenmoor {

class SketchModel;

// The script lines of one drawing-tool commit, written all or none. While the
// model logs edits the body runs (it writes lines through the logger); when
// it throws, the lines it wrote are taken back out of the script, the
// failure is recorded on the logger and logged as "While handling " + context
// + ": " + its description, the rollback runs and false is returned. With
// logging off nothing runs and the answer is true.
namespace SketchStrictLogging {

bool performStrictCommandLogging(SketchModel& model, const std::string& context, const std::function<void()>& rollback,
                                 const std::function<void()>& body);

}  // namespace SketchStrictLogging

}  // namespace brenmoor
