// Fills the player's track list with N generated rows and scrolls through it in a phone-sized
// window, once with 100 rows as the reference and once with 100,000, and prints the figures:
// time to fill the model, to pack and unpack it for the settings store, and per scroll step.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_scene
// With --smoke: 10 against 100 rows and a few steps, failing when nothing was measured.
#include "player/foldercollector.h"
#include "player/playertypes.h"
#include "player/tracklistmodel.h"

#include <bb/cascades/Application>

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
#include <QtQml/qqml.h>

namespace {

const char* Document = R"(
import QtQuick
import "file://ASSETS"
import "file://ASSETS/tracks.js" as Tracks
Item {
    width: 720; height: 1280
    property alias player: player
    property alias list: list
    PlayerController { id: player; bridge: null }
    TrackList { id: list; anchors.fill: parent; player: player }
    function makeRows(count) {
        var rows = new Array(count)
        for (var i = 0; i < count; ++i)
            rows[i] = Tracks.makeRow("/music/folder " + Math.floor(i / 12) + "/track " + i + ".mp3", "",
                                     { title: "Title " + i, artist: "Artist " + (i % 97), album: "Album " + Math.floor(i / 12),
                                       track: i % 12 + 1, resolved: true })
        return rows
    }
    function timeFill(count) {
        var rows = makeRows(count)
        var start = Date.now()
        player.setRows(rows)
        return Date.now() - start
    }
    function timePack() {
        var start = Date.now()
        var text = Tracks.packRows(player.rows())
        var packed = Date.now() - start
        start = Date.now()
        // Reading it back is the session's (C++) now; what is left to time here is the parse.
        var back = JSON.parse(text)
        return [packed, Date.now() - start, text.length, back.length]
    }
}
)";

struct Figures
{
    qint64 fillMs = 0;
    qint64 packMs = 0;
    qint64 unpackMs = 0;
    qint64 packedBytes = 0;
    double stepMs = 0;
};

Figures measure(QQmlEngine& engine, int count, int steps)
{
    QQmlComponent component(&engine);
    component.setData(QByteArray(Document).replace("ASSETS", VINDREL_ASSETS_DIR), QUrl());
    QScopedPointer<QObject> root(component.create());
    if (!root) {
        QTextStream(stderr) << component.errorString() << '\n';
        return {};
    }
    QQuickWindow window;
    window.resize(720, 1280);
    qobject_cast<QQuickItem*>(root.data())->setParentItem(window.contentItem());
    window.show();

    Figures figures;
    QVariant result;
    QMetaObject::invokeMethod(root.data(), "timeFill", Q_RETURN_ARG(QVariant, result),
                              Q_ARG(QVariant, count));
    figures.fillMs = result.toLongLong();
    QMetaObject::invokeMethod(root.data(), "timePack", Q_RETURN_ARG(QVariant, result));
    const QVariantList pack = result.toList();
    figures.packMs = pack.value(0).toLongLong();
    figures.unpackMs = pack.value(1).toLongLong();
    figures.packedBytes = pack.value(2).toLongLong();
    if (pack.value(3).toInt() != count)
        return {}; // the list did not come back whole: nothing measured

    // Scroll a page at a time across the list (at most 2000 pages), rendering each step.
    auto* list = root->property("list").value<QQuickItem*>();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < steps; ++i) {
        const qreal contentHeight = list->property("contentHeight").toReal();
        const qreal y = std::fmod(i * 1280.0 * 7.3, std::max(1.0, contentHeight - 1280));
        list->setProperty("contentY", y);
        window.grabWindow();
    }
    figures.stepMs = double(timer.elapsed()) / steps;
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && qstrcmp(argv[1], "--smoke") == 0;
    // The platform's application: it registers the bb.* modules that the player imports.
    bb::cascades::Application app(argc, argv);
    // The player's types, as the scene bridge registers them; this bench has no bridge (and so
    // never collects), but the controller's document still needs them.
    registerPlayerTypes();
    QQmlEngine engine;
    QTextStream out(stdout);
    const int small = smoke ? 10 : 100;
    const int large = smoke ? 100 : 100000;
    const int steps = smoke ? 20 : 400;
    const Figures reference = measure(engine, small, steps);
    const Figures big = measure(engine, large, steps);
    out << "rows      fill ms  pack ms  unpack ms  packed bytes  scroll step ms\n";
    for (const auto& [count, f] : {std::pair{small, reference}, std::pair{large, big}})
        out << qSetFieldWidth(9) << Qt::left << count << f.fillMs << f.packMs << f.unpackMs
            << qSetFieldWidth(14) << f.packedBytes << qSetFieldWidth(0) << f.stepMs << '\n';
    out << "scroll step ratio " << large << '/' << small << ": "
        << (reference.stepMs > 0 ? big.stepMs / reference.stepMs : 0) << '\n';
    if (reference.packedBytes <= 0 || big.packedBytes <= 0 || reference.stepMs <= 0 || big.stepMs <= 0) {
        out << "measured nothing\n";
        return 1;
    }
    return 0;
}
