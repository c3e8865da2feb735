// Runs the scene's QML tests inside the real program's objects: identity, settings store,
// application object and scene bridge, with generated music folders to play.
#include "applicationui.h"
#include "audiofixtures.h"
#include "dragdrop.h"
#include "filetree.h"
#include "player/librarydatabase.h"
#include "settings.h"
#include "testoutputs.h"
#include "testsandbox.h"
#include "theapp.h"

#include <QtQuickTest/quicktest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace {

void appendLe32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendChunk(QByteArray& out, const QByteArray& id, const QByteArray& body)
{
    out.append(id);
    appendLe32(out, quint32(body.size()));
    out.append(body);
    if (body.size() % 2)
        out.append('\0');
}

} // namespace

// What the QML tests need from outside the scene: files on disk and a clean settings store.
class SceneFixture : public QObject
{
    Q_OBJECT
public:
    explicit SceneFixture(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // A mono 8 kHz square wave of the given length, tagged through TagLib where texts are given.
    Q_INVOKABLE bool writeWav(const QString& path, int milliseconds, const QString& title = QString(),
                              const QString& artist = QString(), const QString& album = QString(),
                              int track = 0)
    {
        const int rate = 8000;
        const int samples = rate * milliseconds / 1000;
        QByteArray pcm;
        pcm.reserve(samples * 2);
        for (int i = 0; i < samples; ++i)
            appendLe16(pcm, quint16(qint16((i / 9) % 2 ? 3000 : -3000)));
        QByteArray format;
        appendLe16(format, 1);
        appendLe16(format, 1);
        appendLe32(format, rate);
        appendLe32(format, rate * 2);
        appendLe16(format, 2);
        appendLe16(format, 16);
        QByteArray body("WAVE");
        appendChunk(body, "fmt ", format);
        appendChunk(body, "data", pcm);
        QByteArray file;
        appendChunk(file, "RIFF", body);
        if (!writeFile(path, file))
            return false;
        if (title.isEmpty() && artist.isEmpty() && album.isEmpty() && track <= 0)
            return true;
        const QByteArray name = QFile::encodeName(path);
        TagLib::FileRef ref(name.constData(), false);
        if (ref.isNull() || !ref.tag())
            return false;
        ref.tag()->setTitle(TagLib::String(title.toStdString(), TagLib::String::UTF8));
        ref.tag()->setArtist(TagLib::String(artist.toStdString(), TagLib::String::UTF8));
        ref.tag()->setAlbum(TagLib::String(album.toStdString(), TagLib::String::UTF8));
        ref.tag()->setTrack(unsigned(qMax(0, track)));
        return ref.save();
    }

    // An MP3 file (a few silent frames) whose ID3v2 tag carries a title and a small front
    // cover picture, as taggers store cover art.
    Q_INVOKABLE bool writePicturedMp3(const QString& path, const QString& title)
    {
        AudioFixtures::Tags tags;
        tags.title = title;
        if (!AudioFixtures::write(path, AudioFixtures::Format::Mp3Id3v2, tags))
            return false;
        QImage image(24, 24, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return false;
        const QByteArray name = QFile::encodeName(path);
        TagLib::MPEG::File file(name.constData(), false);
        if (!file.isValid())
            return false;
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(TagLib::ByteVector(png.constData(), unsigned(png.size())));
        file.ID3v2Tag(true)->addFrame(frame);
        return file.save(TagLib::MPEG::File::ID3v2);
    }

    Q_INVOKABLE bool writeText(const QString& path, const QString& text)
    {
        return writeFile(path, text.toUtf8());
    }

    Q_INVOKABLE QString readText(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    Q_INVOKABLE bool writePicture(const QString& path, int side = 16)
    {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return image.save(path);
    }

    Q_INVOKABLE bool exists(const QString& path) const { return QFileInfo::exists(path); }
    Q_INVOKABLE bool makeLink(const QString& target, const QString& link) { return QFile::link(target, link); }
    Q_INVOKABLE void remove(const QString& path) { QFile::remove(path); }
    // Moves a file or a whole folder, as a card that is taken out and put back.
    Q_INVOKABLE bool rename(const QString& from, const QString& to) { return QDir().rename(from, to); }

    // A fresh folder under the sandbox for one test's files.
    Q_INVOKABLE QString makeDir(const QString& name)
    {
        const QString path = m_sandbox.filePath(QStringLiteral("data/") + name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    // Where pictures that a person should look at are kept: beside the test binary.
    Q_INVOKABLE QString artifactPath(const QString& name) const
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }

    // Renders the item's window and keeps the item's part of it as a picture.
    Q_INVOKABLE bool grab(QQuickItem* item, const QString& path) const
    {
        if (!item || !item->window())
            return false;
        const QImage window = item->window()->grabWindow();
        // The picture has the screen's pixels: at a scale of 2, twice the item's size each way.
        const qreal ratio = item->window()->effectiveDevicePixelRatio();
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return window.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect()).save(path);
    }

    // A key the test library's keyClick cannot type (media keys), through the window system
    // as a real key press comes, so that shortcuts see it.
    Q_INVOKABLE void pressKey(QQuickItem* item, int key)
    {
        if (item && item->window())
            QTest::sendKeyEvent(QTest::Click, item->window(), Qt::Key(key), QString(), Qt::NoModifier);
    }

    // A file manager's drag of URLs dropped on the middle of item (see dragdrop.h).
    Q_INVOKABLE bool dropUrls(QQuickItem* item, const QStringList& urls)
    {
        return dragOnto(item, QStringLiteral("text/uri-list"), urls, true);
    }
    // The settings and the list database: each test starts as on a first start.
    Q_INVOKABLE void clearSettings()
    {
        theApp()->settings()->clear();
        LibraryDatabase library(LibraryDatabase::defaultPath());
        if (library.open() == LibraryDatabase::Opened::Fresh)
            library.clear();
    }

    // Sound outputs that come and go, as devices plugged in and out; they play nowhere, at
    // the pace of real ones.
    Q_INVOKABLE void addOutput(const QString& name) { TestOutputs::add(name, "fakesink sync=true"); }
    Q_INVOKABLE bool removeOutput(const QString& name) { return TestOutputs::remove(name); }
    Q_INVOKABLE void removeOutputs() { TestOutputs::removeAll(); }

    // An empty file in folder named by the Latin-1 bytes of name: not UTF-8 when the name holds
    // letters beyond ASCII, as names from older systems are. Removed with the fixture.
    Q_INVOKABLE bool writeLatin1Named(const QString& folder, const QString& name)
    {
        QDir().mkpath(folder);
        return m_raw.make(QFile::encodeName(folder), name.toLatin1());
    }

private:
    bool writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    TestSandbox m_sandbox;
    RawNames m_raw; // goes before the sandbox
};

class Setup : public QObject
{
    Q_OBJECT
public:
    Setup(ApplicationUI* bridge, SceneFixture* fixture)
        : m_bridge(bridge)
        , m_fixture(fixture)
    {
    }

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("ApplicationUI"), m_bridge);
        engine->rootContext()->setContextProperty(QStringLiteral("Fixture"), m_fixture);
    }

private:
    ApplicationUI* m_bridge;
    SceneFixture* m_fixture;
};

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // The main document offers media controls: keep them off the user's session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vindrel-test-bus");
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));
    // Before any playback engine: each one's device monitor finds the providers as it starts.
    if (!TestOutputs::install())
        qFatal("the test outputs could not be registered");
    Settings settings(nullptr);
    settings.clear();
    TheApp app(argc, argv, &settings);
    // The bridge loads its own documents; the tests bring their own components, so the
    // sandbox holds only minimal documents for it.
    SceneFixture fixture;
    TestSandbox documents;
    documents.writeAsset(QStringLiteral("main.qml"), "import bb.cascades 1.0\nPage {}\n");
    documents.writeAsset(QStringLiteral("cover.qml"), "import bb.cascades 1.0\nContainer { function update() {} }\n");
    auto* bridge = new ApplicationUI(&app);
    Setup setup(bridge, &fixture);
    return quick_test_main_with_setup(argc, argv, "scene", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_scene.moc"
