#pragma once

#include <string>

namespace brenmoor {

// A key press as the sketch editor reads it: Escape and Return by key, any
// other key by the text it types (an upper-case letter is not its
// lower-case shortcut). Modifiers are not read.
struct SketchKeyPress {
    enum class Key { other, escape, returnKey };
    Key key = Key::other;
    std::string characters;

    static SketchKeyPress escape() { return {Key::escape, {}}; }
    static SketchKeyPress returnKey() { return {Key::returnKey, {}}; }
    static SketchKeyPress text(std::string characters) { return {Key::other, std::move(characters)}; }
};

}  // namespace brenmoor
