#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

class QTranslator;
class TheApp;
class TrackMetaDataResolver;

namespace bb::cascades {
class LocaleHandler;
}
namespace bb::system::phone {
class Call;
}

// The object that the main scene document talks to, published to it as "ApplicationUI".
class ApplicationUI : public QObject
{
    Q_OBJECT
public:
    explicit ApplicationUI(TheApp* app);
    ~ApplicationUI() override;

    Q_INVOKABLE QVariantList fetchFilesRecursively(const QStringList& path_list,
                                                   const QStringList& file_ends_filter);
    Q_INVOKABLE QVariantList getDirContent(const QStringList& parent_dir_path,
                                           const QStringList& file_ends_filter = QStringList());
    Q_INVOKABLE bool dirExists(const QStringList& dir_path);
    Q_INVOKABLE QVariantMap displayInfo();
    Q_INVOKABLE QVariant trackMetaDataResolver();
    Q_INVOKABLE QVariant settings();
    Q_INVOKABLE QString buildDate();
    Q_INVOKABLE bool exportM3uFile(const QVariantList& list, const QString& listname);
    Q_INVOKABLE QVariant importM3uFile(const QString& file_name);

    // Sharing: one share at a time in the whole process; a request while one is in flight is
    // refused with a warning.
    Q_INVOKABLE void shareFile(const QString& file_name, const QString& mime_type = QString(),
                               const QString& action_id = QString(), const QString& target_id = QString());
    // Captures the system log into tmp/log.txt under the current directory and shares it.
    Q_INVOKABLE void shareLogFile();

Q_SIGNALS:
    void phoneActivityChanged(bool phone_active);

private Q_SLOTS:
    void onSystemLanguageChanged();
    void onPhoneCallUpdated(const bb::system::phone::Call& call);
    void onShareFileArmed();
    void onShareFileFinished();

private:
    QVariantList fetchFilesRecursively(const QString& path, const QStringList& file_ends_filter);

    QTranslator* m_translator;
    bb::cascades::LocaleHandler* m_localeHandler;
    TrackMetaDataResolver* m_trackMetaDataResolver = nullptr;
};
