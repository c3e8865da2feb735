// Pictures that a scene only has as image values (embedded cover art) shown through URLs.
#include <bb/cascades/QmlDocument>
#include <bb/multimedia/ArtworkStore>

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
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
};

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

QTEST_MAIN(TestArtworkStore)
#include "tst_artworkstore.moc"
