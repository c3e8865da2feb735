#pragma once

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPointer>

class QQuickWindow;

namespace bb::cascades {

class AbstractPane;
class AbstractCover;

// The application object of the platform: a GUI application that shows one scene in a real
// window and reports when the user can no longer see that window (thumbnail) and when it is
// back in sight (fullscreen).
//
// Out of sight means minimised. Wayland compositors never tell a window it was minimised, so
// there (and wherever sight follows activation, see setSightFollowsActivation) the window is
// also out of sight once it has lost its activation or its exposure: another application took
// the screen, the shell shows its overview or the screen is locked. A window that was never
// activated (a compositor without an input seat) is judged by its exposure alone.
//
// The desktop form of the active frame: while the window is out of sight, the cover's content is
// rendered off screen and becomes the window's icon, and the content's string property "title",
// when it is set and not empty, becomes the window's title. A frame is rendered once on
// going out of sight and again after every signal the cover emits (a cover tells its content to
// refresh by a signal), at most once per pass of the event loop. Nothing is rendered while the
// window is in sight; coming back brings back its own icon and title.
//
// In sight, the window's title is the scene's "title" (AbstractPane::title), or the
// application's name when the scene has none.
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

    // Whether losing activation or exposure puts the window out of sight, besides minimising.
    // On by default on Wayland, off elsewhere (X11 window managers report minimising).
    void setSightFollowsActivation(bool follows);
    bool sightFollowsActivation() const;

Q_SIGNALS:
    void thumbnail();
    void fullscreen();
    // A frame of the cover was rendered and is now the window's icon.
    void activeFrameRendered(const QImage& frame);

private Q_SLOTS:
    void scheduleActiveFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateSight();
    // The title of the window in sight, and putting it up (or the frame's, out of sight).
    QString normalTitle() const;
    void showTitle();
    bool isOutOfSight() const;
    void fitSceneToWindow();
    void followCoverSignals();
    void renderActiveFrame();
    void enterActiveFrame();
    void leaveActiveFrame();

    QQuickWindow* m_window = nullptr;
    QQuickWindow* m_frameWindow = nullptr; // never shown: renders the cover's content
    QIcon m_normalIcon;
    bool m_frameScheduled = false;
    QPointer<AbstractPane> m_scene;
    QPointer<AbstractCover> m_cover;
    bool m_outOfSight = false;
    bool m_sightFollowsActivation = false;
    // Since the window was last shown: lost activation or exposure count only once it had them.
    bool m_everActive = false;
    bool m_everExposed = false;
};

} // namespace bb::cascades
