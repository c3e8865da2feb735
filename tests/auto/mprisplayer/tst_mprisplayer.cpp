// The MPRIS 2 player object on a private session bus, driven by a client on its own
// connection (and once by dbus-send) in both directions.
#include "logcapture.h"
#include "privatebus.h"
#include "testmain.h"

#include <bb/multimedia/MprisPlayer>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using bb::multimedia::MprisPlayer;

namespace {
// Milliseconds, and an upper bound: the waits that use it end as soon as their condition holds, so
// a passing run does not spend this time.
const int Timeout = 20000;
// Where QtDBus looks for the session bus. init() points it at the private bus before a test builds
// its player, and noSessionBus() points it at an address where the connection fails.
const QByteArray SessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";
const QString Service = QStringLiteral("org.mpris.MediaPlayer2.vindrel");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

// Collects the PropertiesChanged and Seeked signals that reach the client.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    // The changed properties of each announcement, in order of arrival; the tests index this list,
    // so entry 0 is the first signal after connecting.
    QList<QVariantMap> changes;
    // Positions in microseconds, the unit on the bus, while the player's own setters take
    // milliseconds.
    QList<qlonglong> seeks;

public Q_SLOTS:
    // Both interfaces live at the same object path and share this signal, so the interface name
    // has to be checked or changes of the root interface would be counted as well. The signature
    // must stay in step with the SLOT() strings in the connect calls, which are matched at run
    // time.
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == Player)
            changes.append(changed);
    }
    void onSeeked(qlonglong position) { seeks.append(position); }
};

class TestMprisPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void offeredUnderWellKnownName();
    void secondInstanceTakesOwnName();
    void propertiesReadByController();
    void changesAnnounced();
    void positionNotAnnouncedButSeekedIs();
    void methodsBecomeRequests_data();
    void methodsBecomeRequests();
    void requestsPlayerCannotHonourDropped_data();
    void requestsPlayerCannotHonourDropped();
    void newUrlIsANewTrack();
    void volumeSetByController();
    void openUriOpensLocalFilesOnly_data();
    void openUriOpensLocalFilesOnly();
    void shuffleAndLoopFollowThePlayer();
    void shuffleAndLoopSetByController_data();
    void shuffleAndLoopSetByController();
    void badValuesFromSceneRefused();
    void sceneBindsAndHandles();
    void dbusSendReachesPlayer();
    void noSessionBus();

private:
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {},
                      const QString& service = Service);
    // Reads one property the way a controller does, through the bus. An error reply or a timeout
    // gives an invalid QVariant.
    QVariant property(const QString& interface, const QString& name);

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<QDBusConnection> m_client;
    // The name under which QtDBus keeps the client's connection; closing it takes this name, not
    // the QDBusConnection object.
    QString m_clientName;
    // Null when the variable was not set at all, which cleanup() tells apart from a variable that
    // was set to an empty value.
    QByteArray m_previousAddress;
    // Makes each connection name new within the process. QtDBus hands back an existing connection
    // when a name is used twice, and that one could belong to the bus of an earlier test.
    int m_runs = 0;
};

// Qt Test runs this before each test function and again before each data row, so no row sees names
// or players left on the bus by another. The bus has to be running before its address can go into
// the environment, and the old address has to be saved before it is overwritten.
void TestMprisPlayer::init()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->start(), qPrintable(m_bus->errorString()));
    m_previousAddress =
        qEnvironmentVariableIsSet(SessionBusVariable) ? qgetenv(SessionBusVariable) : QByteArray();
    qputenv(SessionBusVariable, m_bus->address().toUtf8());
    m_clientName = QStringLiteral("controller-%1").arg(++m_runs);
    // A connection apart from the player's, so calls and signals really pass through the bus
    // instead of being delivered inside the process.
    m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus->address(), m_clientName));
    QVERIFY(m_client->isConnected());
}

// Undoes init() in reverse: client first, then the bus it talks to, then the environment. It also
// runs after noSessionBus(), which has already dropped the client; resetting an empty pointer and
// disconnecting an unknown name do nothing.
void TestMprisPlayer::cleanup()
{
    m_client.reset();
    // Dropping the QDBusConnection releases a handle; the connection itself stays open in QtDBus
    // until it is closed by name.
    QDBusConnection::disconnectFromBus(m_clientName);
    m_bus.reset();
    // Back to the address the test was started with (CTest gives one where nobody listens).
    if (m_previousAddress.isNull())
        qunsetenv(SessionBusVariable);
    else
        qputenv(SessionBusVariable, m_previousAddress);
}

// The player answers on this thread, so the call must not block it.
QDBusMessage TestMprisPlayer::call(const QString& interface, const QString& method, const QVariantList& arguments,
                                   const QString& service)
{
    // The object path is the same for each player, so a second instance is reached by passing
    // another service name.
    QDBusMessage message = QDBusMessage::createMethodCall(service, Path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = m_client->asyncCall(message);
    const QDeadlineTimer deadline(Timeout);
    // qWait() runs the event loop, and in it the player receives the call, emits its request
    // signal and sends its answer. The loop ends with the reply or, at the latest, after Timeout.
    while (!pending.isFinished() && !deadline.hasExpired())
        QTest::qWait(5);
    // A call that ran out of time has no reply yet and gives a message of type InvalidMessage, so
    // callers that compare the type with ReplyMessage fail there instead of hanging.
    return pending.reply();
}

QVariant TestMprisPlayer::property(const QString& interface, const QString& name)
{
    const QDBusMessage reply = call(Properties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QVariant();
    // Get answers with a single D-Bus variant, which is unwrapped here. A map such as Metadata
    // still arrives as an undecoded QDBusArgument, so callers pass it through qdbus_cast.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

void TestMprisPlayer::offeredUnderWellKnownName()
{
    {
        // The inner block ends the player's life while the client is still connected, so the check
        // after it can see the name being given up.
        MprisPlayer player;
        QCOMPARE(player.serviceName(), Service);
        // Asks the bus who owns the name, independent of what the player says about itself in
        // serviceName().
        QVERIFY(m_client->interface()->isServiceRegistered(Service));
        QCOMPARE(property(Root, QStringLiteral("Identity")).toString(), QStringLiteral("Vindrel"));
        QCOMPARE(property(Root, QStringLiteral("DesktopEntry")).toString(), QStringLiteral(VINDREL_APP_ID));
        // The player offers to be raised but not to be quit, so a controller can show the window
        // and has no way to end the program.
        QCOMPARE(property(Root, QStringLiteral("CanRaise")).toBool(), true);
        QCOMPARE(property(Root, QStringLiteral("CanQuit")).toBool(), false);
    }
    // Polled, because the bus may learn of the release a little after the destructor has returned.
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->interface()->isServiceRegistered(Service), Timeout);
}

void TestMprisPlayer::secondInstanceTakesOwnName()
{
    // Declaration order matters: the first player built takes the plain name, and the second finds
    // it taken and falls back to a name of its own.
    MprisPlayer first;
    MprisPlayer second;
    QCOMPARE(first.serviceName(), Service);
    // The suffix is the process id. With process id 1234 the second name is
    // org.mpris.MediaPlayer2.vindrel.instance1234.
    QCOMPARE(second.serviceName(), Service + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid()));
    second.setTitle(QStringLiteral("Second"));
    // Both players use the same object path in the same process. The title was set on the second
    // alone, so reading "Second" back shows that the call was led to the right object by its
    // service name.
    const QDBusMessage reply =
        call(Properties, QStringLiteral("Get"), {Player, QStringLiteral("Metadata")}, second.serviceName());
    const QVariantMap metadata =
        qdbus_cast<QVariantMap>(reply.arguments().constFirst().value<QDBusVariant>().variant());
    QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Second"));
}

void TestMprisPlayer::propertiesReadByController()
{
    MprisPlayer player;
    QCOMPARE(property(Player, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    const QVariantMap empty = qdbus_cast<QVariantMap>(property(Player, QStringLiteral("Metadata")));
    // With no track set the map is not empty: it holds the track id and nothing else, and that id
    // is the reserved NoTrack path, by which controllers recognise that there is nothing to show.
    QCOMPARE(empty.keys(), QStringList{QStringLiteral("mpris:trackid")});
    QCOMPARE(qdbus_cast<QDBusObjectPath>(empty.value(QStringLiteral("mpris:trackid"))).path(),
             QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));

    player.setTitle(QStringLiteral("Ænima"));
    player.setArtist(QStringLiteral("Somebody"));
    player.setAlbum(QStringLiteral("An Album"));
    // Space, #, % and ? all have a meaning of their own in a URL. Left as they are, # would start
    // a fragment and ? a query, and the path would be cut short.
    player.setUrl(QUrl::fromLocalFile(QStringLiteral("/music/a b #1 100%?.flac")));
    player.setArtUrl(QUrl::fromLocalFile(QStringLiteral("/music/Wïnter & co/folder.jpg")));
    // Milliseconds here, microseconds on the bus: 215500 is expected back as 215500000, and the
    // position 61250 as 61250000.
    player.setLength(215500);
    player.setPosition(61250);
    player.setPlaybackStatus(QStringLiteral("Playing"));
    player.setVolume(0.5);
    // Next alone is switched on. CanGoPrevious is left as it was, so the check further down also
    // shows its starting value, false.
    player.setCanGoNext(true);

    // GetAll fetches the values in one reply, the way a controller usually starts; the single
    // reads above go through Get.
    const QDBusMessage reply = call(Properties, QStringLiteral("GetAll"), {Player});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    QCOMPARE(all.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    QCOMPARE(all.value(QStringLiteral("Position")).toLongLong(), 61250000LL);
    QCOMPARE(all.value(QStringLiteral("Volume")).toDouble(), 0.5);
    QCOMPARE(all.value(QStringLiteral("CanGoNext")).toBool(), true);
    QCOMPARE(all.value(QStringLiteral("CanGoPrevious")).toBool(), false);
    QCOMPARE(all.value(QStringLiteral("CanControl")).toBool(), true);
    // The outer cast decodes one level. Metadata is a map inside that map and needs a cast of its
    // own.
    const QVariantMap metadata = qdbus_cast<QVariantMap>(all.value(QStringLiteral("Metadata")));
    QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Ænima"));
    // The artist is set as one string but travels as a list of strings, the type that MPRIS gives
    // this field.
    QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Somebody")});
    QCOMPARE(metadata.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("An Album"));
    // Encoded, so that controllers can take the URL apart again.
    QCOMPARE(metadata.value(QStringLiteral("xesam:url")).toString(),
             QStringLiteral("file:///music/a%20b%20%231%20100%25%3F.flac"));
    // The ï becomes its two UTF-8 bytes, %C3%AF, and the spaces become %20, while & may stand in a
    // path and stays as it is.
    QCOMPARE(metadata.value(QStringLiteral("mpris:artUrl")).toString(),
             QStringLiteral("file:///music/W%C3%AFnter%20&%20co/folder.jpg"));
    // The way back: a controller that parses the string and asks for the local file gets the very
    // path that was set.
    QCOMPARE(QUrl(metadata.value(QStringLiteral("xesam:url")).toString()).toLocalFile(),
             QStringLiteral("/music/a b #1 100%?.flac"));
    QCOMPARE(all.value(QStringLiteral("Shuffle")).toBool(), false);
    QCOMPARE(all.value(QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
    QCOMPARE(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 215500000LL);
    // The id travels as a D-Bus object path, not as a string, hence the other cast.
    QCOMPARE(qdbus_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid"))).path(), player.trackId());
}

void TestMprisPlayer::changesAnnounced()
{
    MprisPlayer player;
    SignalLog log;
    // Connected before the first setter, since the bus does not keep signals for a client that
    // subscribes later.
    QVERIFY(m_client->connect(Service, Path, Properties, QStringLiteral("PropertiesChanged"), &log,
                              SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));

    // Several changes in one turn of the event loop go out as one signal.
    player.setTitle(QStringLiteral("One"));
    player.setArtist(QStringLiteral("Band"));
    // Read without waiting: the id changes with the setter itself, while the announcement waits
    // for the event loop.
    const QString firstTrack = player.trackId();
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 1, Timeout);
    // Title and artist are no bus properties of their own. Both are part of Metadata, so two
    // setter calls come out as one key.
    QCOMPARE(log.changes.at(0).keys(), QStringList{QStringLiteral("Metadata")});
    QVariantMap metadata = qdbus_cast<QVariantMap>(log.changes.at(0).value(QStringLiteral("Metadata")));
    QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("One"));
    QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Band")});

    player.setPlaybackStatus(QStringLiteral("Playing"));
    player.setCanGoPrevious(true);
    player.setVolume(0.25);
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 2, Timeout);
    QCOMPARE(log.changes.at(1).value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    QCOMPARE(log.changes.at(1).value(QStringLiteral("CanGoPrevious")).toBool(), true);
    QCOMPARE(log.changes.at(1).value(QStringLiteral("Volume")).toDouble(), 0.25);
    // Three properties changed and three are in the signal; Metadata, unchanged since the last
    // one, is not sent again.
    QCOMPARE(log.changes.at(1).size(), 3);

    // The same values again change nothing; a new title is a new track.
    player.setPlaybackStatus(QStringLiteral("Playing"));
    player.setTitle(QStringLiteral("Two"));
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 3, Timeout);
    // The repeated "Playing" left no PlaybackStatus entry beside the new title.
    QCOMPARE(log.changes.at(2).keys(), QStringList{QStringLiteral("Metadata")});
    metadata = qdbus_cast<QVariantMap>(log.changes.at(2).value(QStringLiteral("Metadata")));
    // No URL is set here, and a new title is enough to change the id. newUrlIsANewTrack() covers
    // the other case, where a URL is set and a later title leaves the id alone.
    QVERIFY(qdbus_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid"))).path() != firstTrack);
}

void TestMprisPlayer::positionNotAnnouncedButSeekedIs()
{
    MprisPlayer player;
    SignalLog log;
    QVERIFY(m_client->connect(Service, Path, Properties, QStringLiteral("PropertiesChanged"), &log,
                              SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(m_client->connect(Service, Path, Player, QStringLiteral("Seeked"), &log, SLOT(onSeeked(qlonglong))));
    player.setPosition(1000);
    player.setPosition(90500);
    // Sends the position last set, not a value of its own: 90500 ms goes out as 90500000.
    player.reportSeeked();
    // This last change serves as a marker. Once its announcement has arrived, one for the
    // positions set before it would have been in the log too, or its key in the same signal;
    // without the marker there would be nothing to wait for.
    player.setPlaybackStatus(QStringLiteral("Paused"));
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 1, Timeout);
    QCOMPARE(log.changes.at(0).keys(), QStringList{QStringLiteral("PlaybackStatus")});
    // Checked without a wait of its own, which relies on Seeked leaving the player before the
    // queued announcement does. The bus keeps the order of messages from one sender.
    QCOMPARE(log.seeks, QList<qlonglong>{90500000});
    // Position stays readable at any moment although it is not announced; controllers ask for it
    // or count on from the last Seeked.
    QCOMPARE(property(Player, QStringLiteral("Position")).toLongLong(), 90500000LL);
}

void TestMprisPlayer::methodsBecomeRequests_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    // The text made by SIGNAL(), kept as bytes so that a table row can name the signal the spy is
    // to watch.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QVariantList>("expected");
    const QVariantList none;
    QTest::addRow("Play") << Player << "Play" << none << QByteArray(SIGNAL(playRequested())) << none;
    QTest::addRow("Pause") << Player << "Pause" << none << QByteArray(SIGNAL(pauseRequested())) << none;
    QTest::addRow("PlayPause") << Player << "PlayPause" << none << QByteArray(SIGNAL(playPauseRequested())) << none;
    QTest::addRow("Stop") << Player << "Stop" << none << QByteArray(SIGNAL(stopRequested())) << none;
    QTest::addRow("Next") << Player << "Next" << none << QByteArray(SIGNAL(nextRequested())) << none;
    QTest::addRow("Previous") << Player << "Previous" << none << QByteArray(SIGNAL(previousRequested())) << none;
    QTest::addRow("Raise") << Root << "Raise" << none << QByteArray(SIGNAL(raiseRequested())) << none;
    // A relative move, turned from microseconds to milliseconds: 5000000 becomes 5000. The next
    // row shows that the sign survives, -10000000 becoming -10000.
    QTest::addRow("Seek forward") << Player << "Seek" << QVariantList{qlonglong(5000000)}
                                  << QByteArray(SIGNAL(seekRequested(qint64))) << QVariantList{qint64(5000)};
    QTest::addRow("Seek back") << Player << "Seek" << QVariantList{qlonglong(-10000000)}
                               << QByteArray(SIGNAL(seekRequested(qint64))) << QVariantList{qint64(-10000)};
    // The string is a placeholder. The current track's id is known once the test has built its
    // player, and the test puts it in.
    QTest::addRow("SetPosition") << Player << "SetPosition" << QVariantList{QString(), qlonglong(42000000)}
                                 << QByteArray(SIGNAL(setPositionRequested(qint64))) << QVariantList{qint64(42000)};
}

void TestMprisPlayer::methodsBecomeRequests()
{
    QFETCH(QString, interface);
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QByteArray, request);
    QFETCH(QVariantList, expected);
    MprisPlayer player;
    // Gives the player a track with an id of its own, and the length leaves room for the 42
    // seconds that the SetPosition row asks for.
    player.setTitle(QStringLiteral("Track"));
    player.setLength(180000);
    // Next and Previous are off in a new player and would be dropped. Play, pause and seek start
    // out allowed and need no such call.
    player.setCanGoNext(true);
    player.setCanGoPrevious(true);
    if (method == QLatin1String("SetPosition"))
        arguments[0] = QVariant::fromValue(QDBusObjectPath(player.trackId()));
    QSignalSpy spy(&player, request.constData());

    const QDBusMessage reply = call(interface, method, arguments);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // No waiting here: the request has to be emitted before the reply goes out, so once call()
    // returns the spy has seen it.
    QCOMPARE(spy.count(), 1);
    // Compares the whole argument list, so a signal with an argument too many or too few fails as
    // well.
    QCOMPARE(spy.at(0), expected);
}

void TestMprisPlayer::requestsPlayerCannotHonourDropped_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QByteArray>("request");
    // The capability the player reports as false first, if any.
    QTest::addColumn<QByteArray>("cannot");
    // Left empty where the request is refused without switching anything off, such as Next and
    // Previous, which a new player does not offer.
    const QByteArray none;
    QTest::addRow("Next at the last track")
        << "Next" << QVariantList() << QByteArray(SIGNAL(nextRequested())) << none;
    QTest::addRow("Previous at the first track")
        << "Previous" << QVariantList() << QByteArray(SIGNAL(previousRequested())) << none;
    // A well-formed object path that is not the current track's. The position, one second, lies
    // within the track, so the id alone is the reason to refuse.
    QTest::addRow("SetPosition for another track")
        << "SetPosition"
        << QVariantList{QVariant::fromValue(QDBusObjectPath(QStringLiteral("/vindrel/track/999"))),
                        qlonglong(1000000)}
        << QByteArray(SIGNAL(setPositionRequested(qint64))) << none;
    // One microsecond beyond the track: 180000 ms are 180000000. Cut down to milliseconds first,
    // 180000001 would give 180000, equal to the length, so the limit has to be checked in
    // microseconds.
    QTest::addRow("SetPosition past the end")
        << "SetPosition" << QVariantList{QString(), qlonglong(180000001)}
        << QByteArray(SIGNAL(setPositionRequested(qint64))) << none;
    // One microsecond before the start. Divided by 1000 as an integer, -1 becomes 0, a valid
    // position, so the sign has to be checked before the conversion.
    QTest::addRow("SetPosition before the start") << "SetPosition" << QVariantList{QString(), qlonglong(-1)}
                                                  << QByteArray(SIGNAL(setPositionRequested(qint64))) << none;
    QTest::addRow("Play when it cannot play")
        << "Play" << QVariantList() << QByteArray(SIGNAL(playRequested())) << QByteArray("canPlay");
    QTest::addRow("Pause when it cannot pause")
        << "Pause" << QVariantList() << QByteArray(SIGNAL(pauseRequested())) << QByteArray("canPause");
    // PlayPause hangs on canPause, even though canPlay is still true in this row.
    QTest::addRow("PlayPause when it cannot pause")
        << "PlayPause" << QVariantList() << QByteArray(SIGNAL(playPauseRequested()))
        << QByteArray("canPause");
    QTest::addRow("Seek when it cannot seek")
        << "Seek" << QVariantList{qlonglong(5000000)} << QByteArray(SIGNAL(seekRequested(qint64)))
        << QByteArray("canSeek");
    QTest::addRow("SetPosition when it cannot seek")
        << "SetPosition" << QVariantList{QString(), qlonglong(1000000)}
        << QByteArray(SIGNAL(setPositionRequested(qint64))) << QByteArray("canSeek");
}

void TestMprisPlayer::requestsPlayerCannotHonourDropped()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, cannot);
    MprisPlayer player;
    player.setTitle(QStringLiteral("Track"));
    player.setLength(180000);
    if (!cannot.isEmpty()) {
        // Guards the row itself: the capability has to be true at first, or switching it off would
        // prove nothing. setProperty() returns false for a name that is not a declared property,
        // which catches a misspelt one.
        QVERIFY(player.property(cannot.constData()).toBool());
        QVERIFY(player.setProperty(cannot.constData(), false));
    }
    // A plain string marks the slot for the current track's id. The row with a foreign id already
    // holds an object path, and Seek holds a number, so both are left alone.
    if (!arguments.isEmpty() && arguments.at(0).metaType() == QMetaType::fromType<QString>())
        arguments[0] = QVariant::fromValue(QDBusObjectPath(player.trackId()));
    QSignalSpy spy(&player, request.constData());
    LogCapture log;

    const QDBusMessage reply = call(Player, method, arguments);
    // A dropped request is still answered normally: the controller gets no error, and the refusal
    // shows in the log.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(spy.count(), 0);
    // The method's name is part of the line, so one refusal gives one line that says which request
    // was ignored.
    QCOMPARE(log.linesStartingWith(QStringLiteral("media controls: ignoring ") + method).size(), 1);
}

void TestMprisPlayer::newUrlIsANewTrack()
{
    MprisPlayer player;
    // The title stays the same across both URLs, so the new id can come from the URL alone.
    player.setTitle(QStringLiteral("Same title"));
    player.setLength(180000);
    player.setUrl(QUrl::fromLocalFile(QStringLiteral("/music/a.flac")));
    const QString first = player.trackId();
    player.setUrl(QUrl::fromLocalFile(QStringLiteral("/music/b.flac")));
    const QString second = player.trackId();
    QVERIFY(second != first);
    const QVariantMap metadata = qdbus_cast<QVariantMap>(property(Player, QStringLiteral("Metadata")));
    // The id seen through the bus has to be the one the object reports, or a controller could not
    // send a SetPosition that is accepted.
    QCOMPARE(qdbus_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid"))).path(), second);

    // A controller still holding the first track's id is moving a track that is gone.
    QSignalSpy spy(&player, &MprisPlayer::setPositionRequested);
    // One second into a track of 180, so the range check passes and the track id alone decides.
    const auto setPosition = [this](const QString& track) {
        return call(Player, QStringLiteral("SetPosition"),
                    {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(1000000)});
    };
    QCOMPARE(setPosition(first).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(spy.count(), 0);
    // The same call with the current id goes through, which shows that the refusal above was about
    // the id.
    QCOMPARE(setPosition(second).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(spy.count(), 1);

    // Tags read later for the same file do not make it another track.
    player.setTitle(QStringLiteral("Tagged title"));
    QCOMPARE(player.trackId(), second);
}

void TestMprisPlayer::volumeSetByController()
{
    MprisPlayer player;
    QSignalSpy spy(&player, &MprisPlayer::volumeRequested);
    // The value is wrapped in a QDBusVariant because Set takes its third argument as a D-Bus
    // variant; a bare double would not match the method's signature.
    QDBusMessage reply = call(Properties, QStringLiteral("Set"),
                              {Player, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.3))});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    reply = call(Properties, QStringLiteral("Set"),
                 {Player, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(-2.0))});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toDouble(), 0.3);
    // A controller's negative volume is raised to 0.0 and passed on. This differs from setVolume()
    // called by the scene, which refuses a negative value and keeps the old one.
    QCOMPARE(spy.at(1).at(0).toDouble(), 0.0);
    // The player decides; the volume shown is the one the scene reports.
    QCOMPARE(player.volume(), 1.0);
}

void TestMprisPlayer::openUriOpensLocalFilesOnly_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("opened"); // the local path asked for; empty when refused
    // The signal has to carry a URL that decodes to the real path: %20 back to a space and %23
    // back to #.
    QTest::addRow("file") << "file:///music/a%20b%20%231.mp3" << "/music/a b #1.mp3";
    // A folder is accepted like a file; the player passes the URL on, and what to do with it is up
    // to the scene.
    QTest::addRow("folder") << "file:///music/Quiet%20Hours" << "/music/Quiet Hours";
    QTest::addRow("web") << "https://example.org/a.mp3" << QString();
    QTest::addRow("not a URL") << "::" << QString();
    QTest::addRow("empty") << "" << QString();
}

void TestMprisPlayer::openUriOpensLocalFilesOnly()
{
    QFETCH(QString, uri);
    QFETCH(QString, opened);
    MprisPlayer player;
    QSignalSpy spy(&player, &MprisPlayer::openRequested);
    LogCapture log;
    // The reply is a normal one for refused addresses too, as with the other requests that are
    // dropped.
    QCOMPARE(call(Player, QStringLiteral("OpenUri"), {uri}).type(), QDBusMessage::ReplyMessage);
    if (opened.isEmpty()) {
        QCOMPARE(spy.count(), 0);
        QCOMPARE(log.linesStartingWith(QStringLiteral("media controls: ignoring OpenUri")).size(), 1);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toUrl().toLocalFile(), opened);
    }
    // What is advertised has to agree with what is accepted: "file" is the one scheme listed.
    QCOMPARE(property(Root, QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList{QStringLiteral("file")});
}

void TestMprisPlayer::shuffleAndLoopFollowThePlayer()
{
    MprisPlayer player;
    SignalLog log;
    QVERIFY(m_client->connect(Service, Path, Properties, QStringLiteral("PropertiesChanged"), &log,
                              SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    // A log of messages, separate from the log of signals above; it is there for the refused value
    // further down.
    LogCapture refusals;
    player.setShuffle(true);
    player.setLoopStatus(QStringLiteral("Playlist"));
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 1, Timeout);
    QCOMPARE(log.changes.at(0).value(QStringLiteral("Shuffle")).toBool(), true);
    QCOMPARE(log.changes.at(0).value(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
    QCOMPARE(property(Player, QStringLiteral("Shuffle")).toBool(), true);
    QCOMPARE(property(Player, QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));

    // The three loop states are matched with their exact spelling, so a small first letter is
    // enough for a refusal.
    player.setLoopStatus(QStringLiteral("playlist"));
    QCOMPARE(player.loopStatus(), QStringLiteral("Playlist"));
    QCOMPARE(refusals.linesStartingWith(QStringLiteral("media controls: refusing the loop status")).size(), 1);
    player.setLoopStatus(QStringLiteral("Track"));
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 2, Timeout);
    // LoopStatus is the one key here: shuffle has not changed since the first signal. The refused
    // value has left no trace either, as the second signal already carries "Track".
    QCOMPARE(log.changes.at(1).keys(), QStringList{QStringLiteral("LoopStatus")});
    QCOMPARE(log.changes.at(1).value(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Track"));
}

void TestMprisPlayer::shuffleAndLoopSetByController_data()
{
    QTest::addColumn<QString>("name");
    // Held as a QVariant so that one table can carry both the bool for Shuffle and the strings for
    // LoopStatus.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QVariantList>("expected");
    QTest::addRow("shuffle on") << "Shuffle" << QVariant(true) << QByteArray(SIGNAL(shuffleRequested(bool)))
                                << QVariantList{true};
    QTest::addRow("shuffle off") << "Shuffle" << QVariant(false) << QByteArray(SIGNAL(shuffleRequested(bool)))
                                 << QVariantList{false};
    for (const char* status : {"None", "Track", "Playlist"}) {
        QTest::addRow("loop %s", status) << "LoopStatus" << QVariant(QString::fromLatin1(status))
                                         << QByteArray(SIGNAL(loopStatusRequested(QString)))
                                         << QVariantList{QString::fromLatin1(status)};
    }
    // An empty list of expected arguments tells the test that no request may come out and that one
    // line must be logged instead.
    QTest::addRow("unknown loop status") << "LoopStatus" << QVariant(QStringLiteral("Forever"))
                                         << QByteArray(SIGNAL(loopStatusRequested(QString))) << QVariantList();
}

void TestMprisPlayer::shuffleAndLoopSetByController()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, request);
    QFETCH(QVariantList, expected);
    MprisPlayer player;
    QSignalSpy spy(&player, request.constData());
    LogCapture log;
    const QDBusMessage reply =
        call(Properties, QStringLiteral("Set"), {Player, name, QVariant::fromValue(QDBusVariant(value))});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    if (expected.isEmpty()) {
        QCOMPARE(spy.count(), 0);
        QCOMPARE(log.linesStartingWith(QStringLiteral("media controls: ignoring a loop status change")).size(), 1);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), expected);
    }
    // The player decides; what is shown is what the scene reports.
    QCOMPARE(player.shuffle(), false);
    // Both still have their starting values, even after "shuffle on" or "Playlist" was asked for.
    // Nothing handles the request in this test, so nothing may change.
    QCOMPARE(player.loopStatus(), QStringLiteral("None"));
}

void TestMprisPlayer::badValuesFromSceneRefused()
{
    MprisPlayer player;
    LogCapture log;
    // The one valid value of the list. It has to survive the misspelt one that follows and must
    // not be logged.
    player.setPlaybackStatus(QStringLiteral("Playing"));
    player.setPlaybackStatus(QStringLiteral("playing"));
    player.setVolume(qQNaN());
    player.setVolume(-0.5);
    player.setLength(-1);
    player.setPosition(-1);
    // The position is taken as a floating-point number, as scripts deliver it, so infinity can get
    // as far as the setter and has to be stopped there.
    player.setPosition(qInf());
    QCOMPARE(player.playbackStatus(), QStringLiteral("Playing"));
    QCOMPARE(player.volume(), 1.0);
    QCOMPARE(player.length(), qint64(0));
    QCOMPARE(player.position(), qint64(0));
    // One line for each bad value: the misspelt status, NaN, the negative volume, the negative
    // length, the negative position and the infinite one.
    QCOMPARE(log.linesStartingWith(QStringLiteral("media controls: refusing")).size(), 6);
}

void TestMprisPlayer::sceneBindsAndHandles()
{
    // Declared before the scene so that it is destroyed after it; objects made by a component must
    // not outlive their engine.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import bb.multimedia 1.0
        QtObject {
            id: scene
            property string song: "Bound"
            property bool playing: false
            property int seekedBy: 0
            property MprisPlayer controls: MprisPlayer {
                title: scene.song
                length: 200000
                position: 42000.4
                playbackStatus: scene.playing ? "Playing" : "Paused"
                onPlayPauseRequested: scene.playing = !scene.playing
                onSeekRequested: (offset) => scene.seekedBy = offset
            }
        })",
                      QUrl());
    // create() returns null when the QML does not load, and the caller owns the object otherwise.
    // The player belongs to the scene and leaves the bus with it.
    std::unique_ptr<QObject> scene(component.create());
    QVERIFY2(scene, qPrintable(component.errorString()));
    QCOMPARE(property(Player, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    const QVariantMap metadata = qdbus_cast<QVariantMap>(property(Player, QStringLiteral("Metadata")));
    QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Bound"));
    QCOMPARE(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 200000000LL);
    // The scene's 42000.4 ms is cut to whole milliseconds before it is scaled; scaled first, it
    // would read 42000400.
    QCOMPARE(property(Player, QStringLiteral("Position")).toLongLong(), 42000000LL);

    QCOMPARE(call(Player, QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(scene->property("playing").toBool(), true);
    // The full circle: the request flips the scene's property, the binding turns that into a new
    // status, and the next read through the bus sees it.
    QCOMPARE(property(Player, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    QCOMPARE(call(Player, QStringLiteral("Seek"), {qlonglong(-3000000)}).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(scene->property("seekedBy").toInt(), -3000);
}

void TestMprisPlayer::dbusSendReachesPlayer()
{
    MprisPlayer player;
    // Needed because Next is dropped, with a normal reply, while the player does not offer it; the
    // exit code would still be 0 and the spy would stay empty.
    player.setCanGoNext(true);
    QSignalSpy spy(&player, &MprisPlayer::nextRequested);
    QProcess send;
    // The address is passed outright instead of being left to the environment. --print-reply makes
    // dbus-send wait for the answer, so its exit code tells whether the call was answered.
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--bus=") + m_bus->address(), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=") + Service, Path, Player + QStringLiteral(".Next")});
    // The wait runs the event loop, which the player needs to answer. A blocking waitForFinished()
    // would hold up this thread while dbus-send waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(send.state(), QProcess::NotRunning, Timeout);
    QCOMPARE(send.exitCode(), 0);
    QCOMPARE(spy.count(), 1);
}

void TestMprisPlayer::noSessionBus()
{
    // The client goes first, so it is not left on a bus that stops under it.
    m_client.reset();
    QDBusConnection::disconnectFromBus(m_clientName);
    m_bus->stop();
    qputenv(SessionBusVariable, m_bus->deadAddress().toUtf8());
    LogCapture log;
    // Built after the environment has been changed, since this is when the player looks for a bus.
    // An empty service name is how it says that it is not on one.
    MprisPlayer player;
    QVERIFY(player.serviceName().isEmpty());
    QCOMPARE(log.linesStartingWith(QStringLiteral("media controls: no session bus")).size(), 1);

    // The scene's bindings still see every change.
    QSignalSpy titles(&player, &MprisPlayer::titleChanged);
    QSignalSpy statuses(&player, &MprisPlayer::playbackStatusChanged);
    player.setTitle(QStringLiteral("Still works"));
    player.setPlaybackStatus(QStringLiteral("Playing"));
    // Has to be harmless without a bus; the line count at the end shows that it logs nothing
    // either.
    player.reportSeeked();
    QCOMPARE(player.title(), QStringLiteral("Still works"));
    QCOMPARE(player.playbackStatus(), QStringLiteral("Playing"));
    QCOMPARE(titles.count(), 1);
    QCOMPARE(statuses.count(), 1);

    // The announcement the changes queued runs with no bus behind it, and quietly.
    bool turned = false;
    // Started after the setters, so by the time it fires the event loop has turned and the queued
    // announcement has had its chance to run.
    QTimer::singleShot(0, this, [&turned] { turned = true; });
    QTRY_VERIFY_WITH_TIMEOUT(turned, Timeout);
    // Counts lines of any kind: the one about the missing bus is still alone.
    QCOMPARE(log.lines().size(), 1);
}

VINDREL_TEST_MAIN(TestMprisPlayer)
#include "tst_mprisplayer.moc"
