#include <gtest/gtest.h>

#include "Utilities/PythonIdentifier.hpp"

using namespace brenmoor;

namespace {

TEST(PythonIdentifierTest, NamesFollowPythonsRule) {
    struct Case {
        const char* text;
        bool identifier;
        bool name;
    };
    const Case cases[] = {
        {"w", true, true},
        {"_w1", true, true},
        {"größe1", true, true},
        {"\u5bbd\u5ea6", true, true},           // CJK
        {"e\u0301", true, true},                // e and a combining acute accent
        {"\U0001D465", true, true},             // mathematical italic x, above U+FFFF
        {"\U00020000x", true, true},            // CJK extension B
        {"x\u00B2", false, false},              // superscript two continues no name
        {"\u0301e", false, false},              // a mark cannot begin one
        {"1w", false, false},                   //
        {"w-1", false, false},                  //
        {"", false, false},                     //
        {"a b", false, false},                  //
        {"class", true, false},                 // keywords are no names
        {"None", true, false},                  //
        {"match", true, true},                  // soft keywords are
        {"p1; import os", false, false},        //
        {"w = 1\nimport os  #", false, false},  //
        {"\xff\xfe", false, false},             // not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PythonIdentifier::isIdentifier(c.text), c.identifier) << c.text;
        EXPECT_EQ(PythonIdentifier::isName(c.text), c.name) << c.text;
    }
    EXPECT_TRUE(PythonIdentifier::isCombiningMark(0x301));
    EXPECT_FALSE(PythonIdentifier::isCombiningMark('e'));
    EXPECT_EQ(PythonIdentifier::identifierLength("größe1 + e1", 0), std::string("größe1").size());
    EXPECT_EQ(PythonIdentifier::identifierLength("größe1 + e1", 8), 0u);
}

}  // namespace
