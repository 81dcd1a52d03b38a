#pragma once

#include <optional>

namespace brenmoor {

// The graphics driver's one-time work per process (its shader compiler's
// start, its code read in from disk) done on a thread of its own while the
// window is built, instead of in the 3D view's first frame: a context of its
// own, on an off-screen surface, builds and draws once each program that
// frame draws with. The context stays until the application ends, so that
// what the driver keeps while any context lives is kept for the view.
namespace SceneRendererWarmUp {

// Starts it once, on the main thread with the application made, when the 3D
// view is available; does nothing otherwise. On X11 the thread itself asks
// whether it is: the process's first context loads the graphics driver
// there, while the main thread goes on.
void start();
// The thread's answer to whether the 3D view is available, waited for; none
// when the thread does not ask.
std::optional<bool> availability();

}  // namespace SceneRendererWarmUp

}  // namespace brenmoor
