#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QQmlComponent;
class QQmlContext;
class QQmlEngine;

namespace bb::cascades {

// A scene document: a QML file from the application's assets, with a context of its own in
// the process-wide engine. Made with create(...).parent(...), which gives the document its
// parent and then loads it.
class QmlDocument : public QObject
{
    Q_OBJECT
public:
    class Builder
    {
    public:
        Builder(const QString& asset, bool autoLoad);
        Builder& parent(QObject* parent);
        operator QmlDocument*() const;

    private:
        QString m_asset;
        bool m_autoLoad;
        QObject* m_parent = nullptr;
    };

    static Builder create(const QString& asset, bool autoLoad = true);
    ~QmlDocument() override;

    // Loads the document; false when it is missing or has errors (each error is logged).
    bool load();
    bool hasErrors() const;
    QUrl source() const;

    void setContextProperty(const QString& name, QObject* object);
    QQmlContext* documentContext() const;

    // The document's root object as a T, created in the given context or the document's own.
    // Null when the document gives no root; a root of another type is deleted.
    template<typename T>
    T* createRootObject(QQmlContext* context = nullptr)
    {
        QObject* root = createRootObjectInContext(context);
        T* typed = qobject_cast<T*>(root);
        if (!typed)
            delete root;
        return typed;
    }

    // The engine shared by every document of the process.
    static QQmlEngine* defaultDeclarativeEngine();
    // Maps "asset:///NAME" to app/native/assets/NAME under the current directory.
    static QUrl resolveAsset(const QString& asset);

private:
    explicit QmlDocument(const QString& asset);
    QObject* createRootObjectInContext(QQmlContext* context);

    QUrl m_source;
    QQmlContext* m_context = nullptr;
    QQmlComponent* m_component = nullptr;
};

// Registers the platform's scene types under "bb.cascades" 1.0 (done by Application too).
void registerQmlTypes();

} // namespace bb::cascades
