/*
 * Keeps the picked factory as a name together with the typed values, and turns both into arguments
 * when the insertion is performed. The name is resolved against the module's list on each use, and
 * the rules for values are left to FactoryArguments.
 */
#include "Window/StandaloneFactoryInsertModel.hpp"

namespace brenmoor {

StandaloneFactoryInsertModel::StandaloneFactoryInsertModel(std::string moduleName, ScannedLibraryModule module,
                                                           InsertCallback onInsert, std::function<void()> onDismiss)
    : moduleName_(std::move(moduleName)), module_(std::move(module)), onInsert_(std::move(onInsert)),
      onDismiss_(std::move(onDismiss)) {
    // The name is set before the preselection, which looks the factory up. Without factories
    // selectedFactory() is null, so nothing is filled in and canInsert() stays false.
    if (!module_.factories.empty()) selectedFactoryName_ = module_.factories.front().name;
    preselectRequiredChoices();
}

std::string StandaloneFactoryInsertModel::introText() const {
    return "“" + moduleName_ + ".py” will be copied into the project and imported.";
}

void StandaloneFactoryInsertModel::selectFactory(const std::string& name) {
    // Picking the current factory again must not wipe what was typed.
    if (name == selectedFactoryName_) return;
    selectedFactoryName_ = name;
    values_.clear();
    preselectRequiredChoices();
}

// The pointer refers into module_, so it must not outlive this model.
const LibraryFactory* StandaloneFactoryInsertModel::selectedFactory() const {
    for (const auto& factory : module_.factories) {
        if (factory.name == selectedFactoryName_) return &factory;
    }
    return module_.factories.empty() ? nullptr : &module_.factories.front();
}

bool StandaloneFactoryInsertModel::canInsert() const {
    const auto* factory = selectedFactory();
    return factory && FactoryArguments::requiredValuesFilled(*factory, values_);
}

std::vector<LibraryFactoryArgument> StandaloneFactoryInsertModel::currentArguments(const LibraryFactory& factory) const {
    return FactoryArguments::current(factory, values_);
}

void StandaloneFactoryInsertModel::performInsert() {
    const auto* factory = selectedFactory();
    if (!factory) return;
    if (onInsert_) onInsert_(*factory, currentArguments(*factory));
    // Runs last, once the factory reference into module_ is no longer needed.
    if (onDismiss_) onDismiss_();
}

void StandaloneFactoryInsertModel::cancel() {
    if (onDismiss_) onDismiss_();
}

void StandaloneFactoryInsertModel::preselectRequiredChoices() {
    if (const auto* factory = selectedFactory()) FactoryArguments::preselectRequiredChoices(*factory, values_);
}

}  // namespace brenmoor
