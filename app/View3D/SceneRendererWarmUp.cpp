#include "View3D/SceneRendererWarmUp.hpp"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <future>
#include <memory>

#include "View3D/SceneRenderer.hpp"
#include "View3D/SceneView3D.hpp"

namespace brenmoor::SceneRendererWarmUp {

void start() {
    static bool started = false;
    if (started || !SceneView3D::isAvailable()) return;
    started = true;
    // The surface is made on the main thread (a window on some platforms);
    // the context is made and used on the thread.
    auto* surface = new QOffscreenSurface(nullptr, qApp);
    surface->setFormat(SceneView3D::surfaceFormat());
    surface->create();
    auto ended = std::make_shared<std::promise<void>>();
    auto* thread = QThread::create([surface, end = ended->get_future()] {
        QOpenGLContext context;
        context.setFormat(SceneView3D::surfaceFormat());
        if (!context.create() || !context.makeCurrent(surface)) return;
        SceneRenderer renderer;
        if (renderer.initialize()) {
            renderer.warmUp();
            renderer.release();
        }
        context.doneCurrent();
        end.wait();
    });
    thread->setObjectName("brenmoor.glwarm");
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread, ended] {
        ended->set_value();
        thread->wait();
        thread->deleteLater();
    });
    thread->start();
}

}  // namespace brenmoor::SceneRendererWarmUp
