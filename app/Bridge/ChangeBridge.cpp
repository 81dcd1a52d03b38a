/*
 * Forwards a core object's notification as a Qt signal; the destructor disconnects before `owner_`
 * releases the object holding that signal.
 */
#include "Bridge/ChangeBridge.hpp"

namespace brenmoor {

ChangeBridge::ChangeBridge(std::shared_ptr<void> owner, ChangeSignal& signal, QObject* parent)
    : QObject(parent), owner_(std::move(owner)), signal_(signal),
      connection_(signal.connect([this] { emit changed(); })) {}

ChangeBridge::~ChangeBridge() { signal_.disconnect(connection_); }

}  // namespace brenmoor
