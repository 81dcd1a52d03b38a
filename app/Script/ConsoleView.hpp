#pragma once

#include <QTextEdit>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Window/ConsolePresenter.hpp"

class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace brenmoor {

class ConsoleLog;

// The console's text: it takes the keyboard focus only when clicked, so Tab
// passes it over. A long message wraps under its own column, not under the
// time (rich text layout: the plain one ignores a block's indents).
class ConsoleTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit ConsoleTextView(QWidget* parent = nullptr);
    // Each entry's line at the end of the text: its prefix, then its message coloured by level.
    void appendEntries(const std::vector<const ConsoleLog::Entry*>& entries);
    // Shows the text as the update says: rebuilt, or its oldest lines
    // removed and newer entries appended; the note over the first line
    // counts the entries left out.
    void apply(const ConsolePresenter::TextUpdate& update);
    // Whether the end of the text is less than 44 points below the view.
    bool isNearBottom() const;

private:
    void showNote(std::uint64_t leftOut);

    // Whether the first line is the note of entries left out.
    bool hasNote_ = false;
};

// The strip above the console that the user drags to change its height.
class ConsoleResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleResizeHandle(QWidget* parent = nullptr);

signals:
    void dragged(double translationY);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> pressGlobalY_;
    bool dragging_ = false;
};

// The application log under the script editor: a resize handle, a header
// (collapse, error badge, level filter, count, clear) and the entries, the
// time and category of each in grey, its message coloured by level. Newer
// entries are appended to the text; a clear, a trim or a filter change
// builds it again. Each console keeps its own filter, height and collapse.
class ConsoleView : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleView(std::shared_ptr<ConsoleLog> log, QWidget* parent = nullptr);
    ~ConsoleView() override;

    const ConsolePresenter& presenter() const { return presenter_; }
    ConsoleTextView& textView() const { return *text_; }
    // Chooses the filter by its title ("Errors", "Warnings", "Info", "All").
    void chooseFilter(const QString& title);
    // Reads the log again and shows what changed.
    void refresh();

private:
    void applyHeight();
    void updateText();

    std::shared_ptr<ConsoleLog> log_;
    std::uint64_t connection_ = 0;
    ConsolePresenter presenter_;
    ConsoleResizeHandle* handle_ = nullptr;
    QToolButton* collapseButton_ = nullptr;
    QLabel* badge_ = nullptr;
    QComboBox* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QWidget* divider_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QLabel* placeholder_ = nullptr;
    ConsoleTextView* text_ = nullptr;
};

}  // namespace brenmoor
