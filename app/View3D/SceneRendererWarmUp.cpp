#include "View3D/SceneRendererWarmUp.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <future>
#include <memory>

#include "View3D/SceneRenderer.hpp"
#include "View3D/SceneView3D.hpp"

namespace brenmoor::SceneRendererWarmUp {

namespace {

// The thread's answer, when it gives one.
std::shared_future<bool>& threadAnswer() {
    static std::shared_future<bool> answer;
    return answer;
}

QOffscreenSurface* makeSurface(QObject* parent) {
    auto* surface = new QOffscreenSurface(nullptr, parent);
    surface->setFormat(SceneView3D::surfaceFormat());
    surface->create();
    return surface;
}

// On X11 an off-screen surface is a pixel buffer, which any thread makes;
// elsewhere it may be a hidden window, which only the main thread makes.
bool surfacesOnAnyThread() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

void start() {
    static bool started = false;
    if (started) return;
    started = true;
    QOffscreenSurface* mainSurface = nullptr;
    auto available = std::make_shared<std::promise<bool>>();
    if (surfacesOnAnyThread()) {
        threadAnswer() = available->get_future().share();
    } else {
        if (!SceneView3D::isAvailable()) return;
        mainSurface = makeSurface(qApp);
    }
    auto ended = std::make_shared<std::promise<void>>();
    auto* thread = QThread::create([mainSurface, available, end = ended->get_future()] {
        // The process's first surface and context load the driver: here,
        // not on the main thread.
        std::unique_ptr<QOffscreenSurface> ownSurface(mainSurface ? nullptr : makeSurface(nullptr));
        QOffscreenSurface* surface = mainSurface ? mainSurface : ownSurface.get();
        {
            QOpenGLContext context;
            context.setFormat(SceneView3D::surfaceFormat());
            const bool usable = context.create() && context.format().version() >= qMakePair(3, 3) &&
                                context.makeCurrent(surface);
            available->set_value(usable);
            if (usable) {
                SceneRenderer renderer;
                if (renderer.initialize()) {
                    renderer.warmUp();
                    renderer.release();
                }
                context.doneCurrent();
            }
            end.wait();
        }
    });
    thread->setObjectName("brenmoor.glwarm");
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread, ended] {
        ended->set_value();
        thread->wait();
        thread->deleteLater();
    });
    thread->start();
}

std::optional<bool> availability() {
    if (!threadAnswer().valid()) return std::nullopt;
    return threadAnswer().get();
}

}  // namespace brenmoor::SceneRendererWarmUp
