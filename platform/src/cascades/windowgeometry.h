#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>

class QWindow;

namespace bb::cascades {

// Keeps a top-level window inside the available area of its screen and brings its size,
// position and maximised state back at the next start. The figures live in a settings file
// of their own ("<application>-window"), apart from the settings that the scene keeps.
class WindowGeometry : public QObject
{
    Q_OBJECT
public:
    // The window is not owned; this object goes with it (it becomes its child).
    WindowGeometry(QWindow* window, const QSize& defaultSize);
    ~WindowGeometry() override;

    // Before the window is first shown: where it was last time, or centred on the primary
    // screen; always inside the screen's available area. A window that was maximised is
    // maximised again.
    void restore();
    void save() const;

    // wanted, made no larger than the available area less the frame and moved into it.
    static QRect fitted(const QRect& wanted, const QRect& available, const QMargins& frame = QMargins());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remember();
    void followFrame();
    void fitToScreen();

    QWindow* m_window;
    QSize m_defaultSize;
    QRect m_normal; // the last geometry in the normal (not maximised) state
    bool m_maximized = false;
    bool m_shown = false;
    QMargins m_frame;      // the window manager's frame, as last seen
    bool m_fitted = false; // fitted into the screen since it was shown
    QTimer m_saveTimer;
};

} // namespace bb::cascades
