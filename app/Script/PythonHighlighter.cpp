/*
 * Colours Python text line by line: PythonColouring splits a line into spans, and the current
 * colour table turns each span's class into a format. The state carried out of one line is the
 * input to the next.
 */
#include "Script/PythonHighlighter.hpp"

#include <QTextCharFormat>
#include <QTextDocument>
#include <string_view>

namespace brenmoor {

PythonHighlighter::ColourTable PythonHighlighter::colourTable(bool dark) {
    // plain, keyword, call, number, string, comment; the plain entry is unused.
    if (dark) {
        // The order matters: colour() uses the class's numeric value as the index.
        return {QColor(),
                QColor(0xBF, 0x5A, 0xF2),
                QColor(0x0A, 0x84, 0xFF),
                QColor(0x40, 0xC8, 0xE0),
                QColor(0xFF, 0x45, 0x3A),
                QColor(0x30, 0xD1, 0x58)};
    }
    return {QColor(),
            QColor(0xAF, 0x52, 0xDE),
            QColor(0x00, 0x7A, 0xFF),
            QColor(0x30, 0xB0, 0xC7),
            QColor(0xFF, 0x3B, 0x30),
            QColor(0x28, 0xA7, 0x45)};
}

PythonHighlighter::PythonHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), colours_(colourTable(false)) {}

void PythonHighlighter::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    colours_ = colourTable(dark);
    // Runs after the new table is in place, since highlightBlock() reads its colours from there.
    rehighlight();
}

void PythonHighlighter::highlightBlock(const QString& text) {
    // Qt reports -1 when no previous block has a state, as on the first line; that becomes the
    // initial state.
    const int carried = std::max(previousBlockState(), PythonColouring::initialState);
    const auto line = PythonColouring::colourLine(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
        carried);
    for (const auto& span : line.spans) setFormat(span.start, span.length, colour(span.colourClass));
    setCurrentBlockState(line.carriedState);
}

}  // namespace brenmoor
