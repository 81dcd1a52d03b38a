#pragma once

#include <QWidget>

class QLabel;

namespace brenmoor {

// What covers the sketch canvas while its model works: a dark veil and a
// panel with a spinning indicator, "Executing Script..." or "Computing...",
// and the solver's progress line when there is one. It swallows the pointer.
class SketchBusyOverlay : public QWidget {
    Q_OBJECT
public:
    explicit SketchBusyOverlay(QWidget* parent);

    // An empty solver line hides it.
    void setTexts(const QString& headline, const QString& solverLine);
    QString headline() const;
    QString solverLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* panel_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* solverLine_ = nullptr;
};

}  // namespace brenmoor
