// Runs the QML tests of the folder view and the list's header rows with the player's types
// registered and folders on disk to show.
#include "dragdrop.h"
#include "filetree.h"
#include "player/playertypes.h"

#include <QtQuickTest/quicktest.h>

#include <QDir>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

// Files for the tests, under a folder that goes when the tests end.
class QmlFixture : public QObject
{
    Q_OBJECT
public:
    explicit QmlFixture(QObject* parent = nullptr) : QObject(parent) {}

    // A fresh empty folder for one test.
    Q_INVOKABLE QString newFolder()
    {
        const QString path = m_dir.filePath(QString::number(++m_made));
        return QDir().mkpath(path) ? path : QString();
    }
    // Empty files at the paths (with their folders).
    Q_INVOKABLE bool makeFiles(const QStringList& paths)
    {
        for (const QString& path : paths)
            if (!makeFile(path))
                return false;
        return true;
    }

    // A file manager's drag of data of that type over the middle of item (see dragdrop.h).
    Q_INVOKABLE bool drag(QQuickItem* item, const QString& type, const QStringList& data, bool release = true)
    {
        return dragOnto(item, type, data, release);
    }
    Q_INVOKABLE void leave(QQuickItem* item) { dragLeaves(item); }

private:
    QTemporaryDir m_dir;
    int m_made = 0;
};

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // The listing's line per entry would bury the tests' own output.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        registerPlayerTypes();
        engine->rootContext()->setContextProperty(QStringLiteral("Fixture"), new QmlFixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml, Setup)
#include "tst_qml.moc"
