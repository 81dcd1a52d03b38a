/*
 * Defines the boolean operations and pairs each with its text, through a specialisation of
 * EnumTextTable that holds one entry per enumerator.
 */
#pragma once

#include "Utilities/EnumText.hpp"

namespace brenmoor {

// The operation of a boolean body.
enum class CSGOperation { union_, difference, intersection };

template <>
struct EnumTextTable<CSGOperation> {
    static constexpr EnumText<CSGOperation> entries[] = {
        {CSGOperation::union_, "union"},
        {CSGOperation::difference, "difference"},
        {CSGOperation::intersection, "intersection"},
    };
};

}  // namespace brenmoor
