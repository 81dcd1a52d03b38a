#pragma once

#include <QPlainTextEdit>
#include <QTextBlock>
#include <optional>

class QLineEdit;
class QWidget;

namespace brenmoor {

class LineNumberGutter;
class PythonHighlighter;

// The script editor: plain text in the system's fixed font, wrapped at the
// view's width, numbered by its gutter, coloured as Python, with a find row
// (the Find key) that searches editable and read-only text alike. Text set
// from outside keeps the scroll position and as much of the selection as
// the new text holds, and starts a fresh undo history: undoing past a model
// edit would take its line out of the script while the model keeps it.
class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget* parent = nullptr);

    // Text from outside (the logger's, a module file's). Equal text changes nothing.
    void replaceText(const QString& text);
    LineNumberGutter& gutter() const { return *gutter_; }
    PythonHighlighter& highlighter() const { return *highlighter_; }
    QWidget& findRow() const { return *findRow_; }
    QLineEdit& findField() const { return *findField_; }
    // Shows the find row with the focus in its field.
    void showFindRow();
    void hideFindRow();
    // The next (or previous) match of the find field, wrapping at the ends.
    bool findNext(bool backwards = false);

    // Marks the line (from 1) a run failed at and brings it into view;
    // nothing clears the mark.
    void markFailedLine(std::optional<int> line);
    std::optional<int> markedFailedLine() const { return failedLine_; }

    // For the gutter.
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
    QRectF blockGeometry(const QTextBlock& block) const {
        return blockBoundingGeometry(block).translated(contentOffset());
    }
    void gutterWidthChanged() { layoutMargins(); }

signals:
    // A change the user made (typing, pasting, undo), not replaceText.
    void userEdited();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutMargins();
    void followPalette();
    void showFailedLineMark();

    LineNumberGutter* gutter_ = nullptr;
    PythonHighlighter* highlighter_ = nullptr;
    QWidget* findRow_ = nullptr;
    QLineEdit* findField_ = nullptr;
    bool replacing_ = false;
    std::optional<int> failedLine_;
};

}  // namespace brenmoor
