#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

class QDBusPendingCallWatcher;

namespace bb::system {

// Shows notices through the desktop's notification service (org.freedesktop.Notifications on
// the session bus; DBUS_SESSION_BUS_ADDRESS when set). Each notice takes the place of the one
// this object showed before, so that a run of them leaves one on the screen.
//
// Nothing is shown while the notifier is off, or while one of the program's windows has the
// focus: the user sees the window already. Without a session bus or a notification service
// nothing is shown either, and that is said once in the log, as information, not as an error.
class Notifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
public:
    explicit Notifier(QObject* parent = nullptr);
    ~Notifier() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Shows summary (the headline) and body, with the picture at image (a local file; none
    // when empty). False when it is held back (off, a window has the focus, no service known).
    // The notice goes out through the event loop; one asked for while the service has not yet
    // answered the one before waits for that answer, and only the latest waits.
    Q_INVOKABLE bool notify(const QString& summary, const QString& body, const QUrl& image = QUrl());

Q_SIGNALS:
    void enabledChanged();
    // The service took a notice and numbered it id (tests, and the curious).
    void shown(uint id);

private:
    struct Notice
    {
        QString summary;
        QString body;
        QUrl image;
    };

    bool connectToBus();
    void send(const Notice& notice);
    void sent(QDBusPendingCallWatcher* call);

    bool m_enabled = true;
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_busTried = false;
    // The service is gone for this run: it failed to answer once.
    bool m_unavailable = false;
    // The id of the notice shown last, replaced by the next one; 0 for none.
    uint m_shownId = 0;
    bool m_inFlight = false;
    bool m_waiting = false;
    Notice m_next;
};

} // namespace bb::system
