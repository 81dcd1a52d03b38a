#pragma once

#include <QRectF>
#include <QWidget>
#include <vector>

namespace brenmoor {

class CodeEditor;

// The strip left of the code editor that numbers its logical lines: a line
// wrapped over several rows has one number, beside its first row, and the
// empty line after a final line feed has one too. It numbers only the rows
// in view and widens with the digits the numbers need.
class LineNumberGutter : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialWidth = 36;
    static constexpr int padding = 6;

    struct NumberedRow {
        int number = 0;
        // The row in the gutter's coordinates.
        QRectF rect;
    };

    explicit LineNumberGutter(CodeEditor& editor);
    int gutterWidth() const { return width_; }
    // The numbers in view, top to bottom, with the rows they stand beside.
    std::vector<NumberedRow> numberedRows() const;
    // Takes the width the visible numbers need, unless it is within 4 of the present one.
    void updateWidth();
    QSize sizeHint() const override { return {width_, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CodeEditor& editor_;
    int width_ = initialWidth;
};

}  // namespace brenmoor
