#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

// Reads the values inside a function's arguments: tuples, axes, property
// dictionaries, point and name lists.
class ArgumentValueReader {
public:
    static Eigen::Vector2d parseTuplePoint(std::string_view text);
    static Eigen::Vector3d parseTuple3(std::string_view text, std::string_view label);
    // A rotation axis of `command`: three numbers, not all zero.
    static Eigen::Vector3d parseAxis(std::string_view text, std::string_view command);
    // The new property values of `objectName` in an update.
    static std::map<std::string, double> parsePropertyDictionary(std::string_view text, std::string_view objectName);
    static std::vector<std::string> splitBoundaryTokens(std::string_view text);
    static std::vector<Eigen::Vector2d> parsePointList(std::string_view text, std::string_view parameterName);
    static std::vector<std::string> parseNameList(std::string_view text);
};

}  // namespace brenmoor
