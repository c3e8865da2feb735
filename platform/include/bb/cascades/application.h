#pragma once

#include <QGuiApplication>
#include <QPointer>

class QQuickWindow;

namespace bb::cascades {

class AbstractPane;
class AbstractCover;

// The application object of the platform: a GUI application that shows one scene in a real
// window and reports when that window is minimised (thumbnail) and shown again (fullscreen).
class Application : public QGuiApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    // Shows the given pane as the window's content; a null pane shows an empty window.
    // The application takes ownership of the pane and deletes the one it replaces.
    void setScene(AbstractPane* scene);
    AbstractPane* scene() const;

    // The application holds the cover from now on and deletes it at the end of the run.
    void setCover(AbstractCover* cover);
    AbstractCover* cover() const;

    // The window that shows the scene. Created on first use.
    QQuickWindow* mainWindow();

Q_SIGNALS:
    void thumbnail();
    void fullscreen();

private:
    void onWindowStateChanged(Qt::WindowState state);
    void fitSceneToWindow();

    QQuickWindow* m_window = nullptr;
    QPointer<AbstractPane> m_scene;
    QPointer<AbstractCover> m_cover;
    bool m_minimized = false;
};

} // namespace bb::cascades
