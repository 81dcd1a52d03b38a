#pragma once

#include <utility>

namespace brenmoor {

// Where a log entry comes from. The library browser's preview runs a
// throw-away model with the same code a document runs; its lines, like the
// browser's own, belong to the browser and stay out of a document's console.
//
// The source is the calling thread's, set by a scope; work handed to a queue
// (the main queue, serial queues, the worker pool, owned threads, timers)
// takes the source of the thread that hands it over, so everything the
// browser starts logs as the browser wherever it runs.
enum class AppLogSource { program, libraryBrowser };

namespace AppLogSources {

// The calling thread's source; the program's unless a scope says otherwise.
AppLogSource current();

// Marks what the calling thread logs and hands over as coming from
// `source` until the scope ends.
class Scope {
public:
    explicit Scope(AppLogSource source);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    AppLogSource previous_;
};

// `function` made to run under the calling thread's source. Under the
// program's it is returned as it is: the common case costs nothing.
template <typename Function>
Function carried(Function function) {
    const AppLogSource source = current();
    if (source == AppLogSource::program) return function;
    return [source, function = std::move(function)](auto&&... arguments) {
        Scope scope(source);
        return function(std::forward<decltype(arguments)>(arguments)...);
    };
}

}  // namespace AppLogSources
}  // namespace brenmoor
