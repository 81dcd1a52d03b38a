#pragma once

#include <QColor>
#include <QSyntaxHighlighter>
#include <array>

#include "Utilities/PythonColouring.hpp"

class QTextDocument;

namespace brenmoor {

// Python colours over a text document, one block (line) at a time: each
// block is read from the open-string state its previous block left, kept
// as the block's state, so an edit re-reads its own line and then only the
// lines whose carried state changed.
class PythonHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // One colour per class; plain text keeps the editor's own colour.
    using ColourTable = std::array<QColor, 6>;
    static ColourTable colourTable(bool dark);

    explicit PythonHighlighter(QTextDocument* document);
    // Light or dark colours; recolours the whole text when they change.
    void setDark(bool dark);
    bool isDark() const { return dark_; }
    QColor colour(PythonColourClass colourClass) const { return colours_[static_cast<std::size_t>(colourClass)]; }

protected:
    void highlightBlock(const QString& text) override;

private:
    bool dark_ = false;
    ColourTable colours_;
};

}  // namespace brenmoor
