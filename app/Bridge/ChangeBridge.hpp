#pragma once

#include <QObject>
#include <memory>

#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

// A core object's change notification as a Qt signal: one `changed()` after
// each main-queue turn that changed the object. Keeps the object alive while
// connected and disconnects when destroyed.
class ChangeBridge : public QObject {
    Q_OBJECT
public:
    ChangeBridge(std::shared_ptr<void> owner, ChangeSignal& signal, QObject* parent);
    ~ChangeBridge() override;

signals:
    void changed();

private:
    std::shared_ptr<void> owner_;
    ChangeSignal& signal_;
    ChangeSignal::ConnectionId connection_;
};

}  // namespace brenmoor
