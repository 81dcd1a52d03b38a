#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

namespace brenmoor {

class DocumentWindowState;

// The window-modal sheets of the sketch-plane and colour actions, shown
// while the window state asks for them: "Create Sketch Plane", "New Sketch
// from Coordinates" and "Body Color" (a colour well with opacity and the
// finish), and the factory sheet of a component file. Fields write the state as the user types; the buttons run the
// actions, which close the sheets by clearing their flags.
class WindowActionSheets : public QObject {
    Q_OBJECT
public:
    WindowActionSheets(std::shared_ptr<DocumentWindowState> state, QWidget* window);
    ~WindowActionSheets() override;

    // Opens the sheets the state asks for, closes the others, and shows the
    // state's messages and hints in the open ones.
    void refresh();

private:
    QDialog* makePlaneNameSheet();
    QDialog* makeCoordinateSheet();
    QDialog* makeColorSheet();
    void refreshPlaneNameSheet();
    void refreshCoordinateSheet();
    void refreshColorSheet();
    // The factory sheet of a picked factory module; its insertion runs on
    // the next turn, after the sheet has closed.
    void refreshFactorySheet();

    std::shared_ptr<DocumentWindowState> state_;
    QWidget* window_;
    QPointer<QDialog> planeNameSheet_;
    QPointer<QDialog> coordinateSheet_;
    QPointer<QDialog> colorSheet_;
    QPointer<QDialog> factorySheet_;
};

}  // namespace brenmoor
