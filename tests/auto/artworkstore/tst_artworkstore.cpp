// Pictures that a scene only has as image values (embedded cover art) shown through URLs.
#include <bb/cascades/QmlDocument>
#include <bb/multimedia/ArtworkStore>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestArtworkStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { bb::cascades::registerQmlTypes(); }
    void pictureShownThroughUrl();
    void onlyLatestPicturesKept();
    void pictureWrittenOnceAsFile();
    void ownBytesAreKept_data();
    void ownBytesAreKept();
    void cacheDropsTheLeastRecentlyUsed();
};

namespace {

// A picture with some detail, as covers have, encoded in a format.
QByteArray encodedPicture(const char* format, int size, int seed)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            image.setPixel(
                x, y, qRgb((x * 7 + seed) % 256, (y * 3 + x * y / 64 + seed) % 256, (x ^ y ^ seed) % 256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool setAge(const QString& path, int seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                                               QFileDevice::FileModificationTime);
}

// A file of the store's kind, as an earlier run left it.
QString leftOver(const QString& folder, int n, int bytes, int age)
{
    const QString path = folder + QStringLiteral("/%1.jpg").arg(n, 40, 10, QLatin1Char('0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, 'x')) != bytes)
        return QString();
    file.close();
    return setAge(path, age) ? path : QString();
}

} // namespace

void TestArtworkStore::pictureShownThroughUrl()
{
    QQmlEngine engine;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    engine.rootContext()->setContextProperty("picture", QVariant::fromValue(picture));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import bb.multimedia 1.0
        Item {
            property url art: ArtworkStore.put(picture)
            property url none: ArtworkStore.put("not a picture")
            property url empty: ArtworkStore.put(undefined)
            Image { objectName: "image"; source: parent.art }
        })", QUrl());
    QScopedPointer<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QVERIFY(root->property("art").toUrl().toString().startsWith("image://"));
    QVERIFY(root->property("none").toUrl().isEmpty());
    QVERIFY(root->property("empty").toUrl().isEmpty());
    QObject* image = root->findChild<QObject*>("image");
    QVERIFY(image);
    QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(image->property("sourceSize").toSize(), QSize(40, 30));
}

void TestArtworkStore::onlyLatestPicturesKept()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport bb.multimedia 1.0\nQtObject { property var store: ArtworkStore }",
                      QUrl());
    QScopedPointer<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QObject* store = root->property("store").value<QObject*>();
    QVERIFY(store);
    auto* provider = static_cast<QQuickImageProvider*>(engine.imageProvider("vindrel-artwork"));
    QVERIFY(provider);

    QList<QUrl> urls;
    for (int i = 0; i < 6; ++i) {
        QImage picture(8 + i, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QUrl url;
        QVERIFY(QMetaObject::invokeMethod(store, "put", Q_RETURN_ARG(QUrl, url),
                                          Q_ARG(QVariant, QVariant::fromValue(picture))));
        urls.append(url);
    }
    QSize size;
    const auto request = [&](const QUrl& url) { return provider->requestImage(url.path().mid(1), &size, QSize()); };
    QVERIFY(request(urls.first()).isNull());
    QVERIFY(request(urls.at(1)).isNull());
    QCOMPARE(request(urls.last()).size(), QSize(13, 8));
    QCOMPARE(size, QSize(13, 8));
    QCOMPARE(request(urls.at(2)).width(), 10);
}

void TestArtworkStore::pictureWrittenOnceAsFile()
{
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    bb::multimedia::ArtworkStore store(nullptr);
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage green(red);
    green.fill(Qt::green);

    const QUrl url = store.fileUrl(store.put(red));
    QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
    const QString path = url.toLocalFile();
    QVERIFY2(path.startsWith(cache.path() + '/'), qPrintable(path));
    QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), red);

    // The same picture again (another put, as a replayed track gives) is not written again.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    QCOMPARE(store.fileUrl(store.put(red)), url);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept"));

    const QUrl other = store.fileUrl(store.put(green));
    QVERIFY(other.isLocalFile());
    QVERIFY(other != url);
    QCOMPARE(QImage(other.toLocalFile()).convertToFormat(QImage::Format_RGB32), green);

    QVERIFY(store.fileUrl(QUrl::fromLocalFile(path)).isEmpty());
    QVERIFY(store.fileUrl(QUrl(QStringLiteral("image://vindrel-artwork/999"))).isEmpty());
    QVERIFY(store.fileUrl(QUrl(QStringLiteral("image://other/1"))).isEmpty());
    qunsetenv("XDG_CACHE_HOME");
}

void TestArtworkStore::ownBytesAreKept_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("asItCame");
    QTest::addRow("JPEG") << encodedPicture("JPEG", 300, 1) << "jpg" << true;
    QTest::addRow("PNG") << encodedPicture("PNG", 64, 2) << "png" << true;
    // Qt writes no GIF: the smallest one there is, by hand.
    QTest::addRow("GIF") << QByteArray(
                                "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
                                "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                                "D\x01\x00;",
                                43)
                         << "gif" << true;
    QTest::addRow("BMP") << encodedPicture("BMP", 16, 4) << "bmp" << true;
    // Bytes of no known picture format are not written as a picture: the image is, as a PNG.
    QTest::addRow("unknown bytes") << QByteArray("not a picture at all") << "png" << false;
    QTest::addRow("no bytes") << QByteArray() << "png" << false;
}

// A picture's own bytes are written as they came, under the ending of their format: encoding
// the image anew made a 93 KB JPEG a 420 KB PNG.
void TestArtworkStore::ownBytesAreKept()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QString, ending);
    QFETCH(bool, asItCame);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    bb::multimedia::ArtworkStore store(nullptr);
    QImage image = QImage::fromData(encoded);
    if (image.isNull()) {
        image = QImage(12, 12, QImage::Format_RGB32);
        image.fill(Qt::magenta);
    }
    const QUrl url =
        store.fileUrl(store.put(QVariant::fromValue(image), encoded.isEmpty() ? QVariant() : encoded));
    qunsetenv("XDG_CACHE_HOME");
    QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
    const QString path = url.toLocalFile();
    QCOMPARE(QFileInfo(path).suffix(), ending);
    const QByteArray written = readFile(path);
    if (asItCame) {
        QCOMPARE(written, encoded);
    } else {
        QVERIFY(written != encoded);
        QCOMPARE(QImage::fromData(written).convertToFormat(QImage::Format_RGB32), image);
    }
    // Nothing else lies beside it: no leftovers of writing.
    QCOMPARE(
        QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QFileInfo(path).fileName()});
}

// The folder stays within its limit: the pictures used least recently go first, a picture
// shown again counts as just used, and the pictures the store keeps (what plays now) stay
// even when they alone are over the limit. Files that are not the store's are left alone.
void TestArtworkStore::cacheDropsTheLeastRecentlyUsed()
{
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/art");
    QVERIFY(folder.startsWith(cache.path()));
    QVERIFY(QDir().mkpath(folder));
    bb::multimedia::ArtworkStore store(nullptr);
    QCOMPARE(store.cacheLimit(), qint64(100) * 1024 * 1024);
    // Earlier runs left four pictures of 10 KB, the first used longest ago, and a note.
    const QString oldest = leftOver(folder, 1, 10000, 400);
    const QString older = leftOver(folder, 2, 10000, 300);
    const QString old = leftOver(folder, 3, 10000, 200);
    const QString recent = leftOver(folder, 4, 10000, 100);
    QVERIFY(!oldest.isEmpty() && !older.isEmpty() && !old.isEmpty() && !recent.isEmpty());
    QFile note(folder + QStringLiteral("/notes.txt"));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write(QByteArray(30000, 'n'));
    note.close();
    QVERIFY(setAge(note.fileName(), 1000));

    const QByteArray first = encodedPicture("JPEG", 200, 5);
    const QUrl firstUrl = store.put(QVariant::fromValue(QImage::fromData(first)), first);
    const QString firstFile = store.fileUrl(firstUrl).toLocalFile();
    QVERIFY(QFileInfo::exists(firstFile));
    // Under the default limit nothing goes.
    QVERIFY(QFileInfo::exists(oldest));

    // The same picture shown again counts as just used.
    QVERIFY(setAge(firstFile, 500));
    QCOMPARE(store.fileUrl(store.put(QVariant::fromValue(QImage::fromData(first)), first)).toLocalFile(),
             firstFile);
    QVERIFY(QFileInfo(firstFile).lastModified() > QDateTime::currentDateTime().addSecs(-60));

    // One picture more, with room for all but 10 KB: the picture used longest ago goes, and
    // only that one. The picture kept goes nowhere even when made the oldest.
    QVERIFY(setAge(firstFile, 500));
    const QByteArray second = encodedPicture("JPEG", 200, 6);
    store.setCacheLimit(30000 + 4 * 10000 + first.size() + second.size() - 10000);
    const QString secondFile =
        store.fileUrl(store.put(QVariant::fromValue(QImage::fromData(second)), second)).toLocalFile();
    QVERIFY(QFileInfo::exists(secondFile));
    QVERIFY(QFileInfo::exists(firstFile));
    QVERIFY(!QFileInfo::exists(oldest));
    QVERIFY(QFileInfo::exists(older));
    QVERIFY(QFileInfo::exists(recent));
    QVERIFY(note.exists());

    // Pictures the store no longer keeps can go; a picture over the limit on its own stays
    // while it is shown.
    store.setCacheLimit(1);
    const QByteArray big = encodedPicture("PNG", 300, 7);
    QUrl bigUrl;
    for (int i = 0; i < 4; ++i) // the store keeps the latest four
        bigUrl = store.put(QVariant::fromValue(QImage::fromData(big)), big);
    const QString bigFile = store.fileUrl(bigUrl).toLocalFile();
    QVERIFY(QFileInfo::exists(bigFile));
    QVERIFY(!QFileInfo::exists(firstFile));
    QVERIFY(!QFileInfo::exists(secondFile));
    QVERIFY(!QFileInfo::exists(older));
    QVERIFY(!QFileInfo::exists(old));
    QVERIFY(!QFileInfo::exists(recent));
    QVERIFY(note.exists());
    // Shown again while kept: still there, and the same file.
    QCOMPARE(store.fileUrl(bigUrl).toLocalFile(), bigFile);
    QCOMPARE(readFile(bigFile), big);
    qunsetenv("XDG_CACHE_HOME");
}

QTEST_MAIN(TestArtworkStore)
#include "tst_artworkstore.moc"
