#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace brenmoor {

// What a piece of Python text is coloured as.
enum class PythonColourClass : std::uint8_t { plain, keyword, call, number, string, comment };

// The colour classes of Python text, one physical line at a time, read from
// PythonLineLexer's tokens so that the colours follow Python: a "#" inside a
// string is no comment, 1_000 and 3. are numbers. Offsets count UTF-16 units,
// as a text widget does. A line is read from the state carried out of the
// line above (an open triple-quoted or continued string), so an editor
// re-reads an edited line and then only the lines whose carried state changed.
class PythonColouring {
public:
    struct Span {
        int start = 0;
        int length = 0;
        PythonColourClass colourClass = PythonColourClass::plain;
    };
    struct Line {
        // Left to right, plain text left out.
        std::vector<Span> spans;
        // What the next line starts from.
        int carriedState = 0;
    };
    // The state before the first line.
    static constexpr int initialState = 0;

    static Line colourLine(std::u16string_view line, int carriedState);
    // Every line of a text split at line feeds, from the initial state.
    static std::vector<Line> colourText(std::u16string_view text);
    // The class of each UTF-16 unit of a line of the given length.
    static std::vector<PythonColourClass> unitClasses(const Line& line, std::size_t length);

    // Python's reserved words, True, False and None among them; soft keywords are names.
    static bool isKeyword(std::string_view word);
};

}  // namespace brenmoor
