/*
 * Keeps one log source per thread; each scope remembers the source it replaced, so nested scopes
 * unwind correctly.
 */
#include "Utilities/AppLogSource.hpp"

namespace brenmoor::AppLogSources {

namespace {
thread_local AppLogSource threadSource = AppLogSource::program;
}  // namespace

AppLogSource current() { return threadSource; }

Scope::Scope(AppLogSource source) : previous_(threadSource) { threadSource = source; }

Scope::~Scope() { threadSource = previous_; }

}  // namespace brenmoor::AppLogSources
