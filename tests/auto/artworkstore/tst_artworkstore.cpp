// Pictures that a scene only has as image values (embedded cover art) shown through URLs.
#include <bb/cascades/QmlDocument>

#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QTest>

class TestArtworkStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { bb::cascades::registerQmlTypes(); }
    void pictureShownThroughUrl();
    void onlyLatestPicturesKept();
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

QTEST_MAIN(TestArtworkStore)
#include "tst_artworkstore.moc"
