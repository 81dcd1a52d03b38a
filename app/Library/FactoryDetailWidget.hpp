#pragma once

#include <QScrollArea>
#include <functional>
#include <map>
#include <string>

#include "ComponentLibrary/ScannedLibraryModule.hpp"
#include "Window/FactoryArguments.hpp"

class QComboBox;
class QLineEdit;

namespace brenmoor {

// The parameter editor of one factory: its name, library and module, its
// summary, the hint on Python literals and one row per parameter (a pop-up
// menu for choices, else a text field). It keeps no values: it shows the
// host's and reports each edit through `onValueEdited`.
class FactoryDetailWidget : public QScrollArea {
    Q_OBJECT
public:
    using ValueEdited = std::function<void(const std::string& name, const std::string& text)>;

    FactoryDetailWidget(const std::string& libraryName, const std::string& moduleName, const LibraryFactory& factory,
                        ValueEdited onValueEdited, QWidget* parent = nullptr);

    // Shows the host's values; the field being typed in keeps its cursor.
    void showValues(const FactoryArguments::Values& values);

private:
    LibraryFactory factory_;
    ValueEdited onValueEdited_;
    std::map<std::string, QLineEdit*> fields_;
    std::map<std::string, QComboBox*> menus_;
};

}  // namespace brenmoor
