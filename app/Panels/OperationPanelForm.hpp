#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace brenmoor {

// The parameter panels' one form: a column with 12 points between rows, a
// fixed width, the title in bold, a red caption line for the panel's
// message, and Cancel (Escape) beside the action button (Return). The
// action runs the panel's apply function; a true answer closes the dialog
// as accepted, Cancel closes it as rejected and applies nothing.
class OperationPanelForm : public QDialog {
public:
    OperationPanelForm(const QString& title, int width, QWidget* parent = nullptr);

    QVBoxLayout* fields() const { return fields_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Adds the button row; call once, after the fields.
    void finish(const QString& actionTitle, std::function<bool()> apply);
    // Shows the message in red, or hides the line.
    void showError(const std::optional<std::string>& message);

    // A label and a line edit 80 points wide in one row.
    static QLineEdit* addTextRow(QVBoxLayout* into, const QString& label, const QString& text);
    // The same row with a caption after the field (none when empty).
    struct TextRow {
        QLabel* label;
        QLineEdit* field;
        QLabel* caption;
    };
    static TextRow addCaptionedTextRow(QVBoxLayout* into, const QString& label, const QString& text,
                                       const QString& caption);
    // A caption in the secondary colour, wrapped.
    static QLabel* addCaption(QVBoxLayout* into, const QString& text);
    // A new page of the stack: a column without margins, 12 points between rows.
    static QVBoxLayout* addPage(QStackedWidget* pages);
    // Exclusive checkable tool buttons in one row, the segment at `checked`
    // pressed; the group reports the segment's index as its id.
    static QButtonGroup* addSegments(QVBoxLayout* into, const QString& label, std::initializer_list<QString> segments,
                                     int checked);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static constexpr const char* rowLabelName = "operationRowLabel";
    void alignRowLabels();

    QVBoxLayout* fields_;
    QLabel* title_;
    QLabel* error_;
    QPushButton* action_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace brenmoor
