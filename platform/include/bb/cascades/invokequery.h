#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace bb::cascades {

// What an invocation is about: the item's URI, its mime type, and optionally the action and
// the target the caller asks for. Made with create() followed by the setters, in any order,
// and completed by the conversion to InvokeQuery*.
class InvokeQuery : public QObject
{
    Q_OBJECT
public:
    class Builder
    {
    public:
        Builder& parent(QObject* parent);
        Builder& uri(const QUrl& uri);
        Builder& mimeType(const QString& mimeType);
        Builder& invokeActionId(const QString& actionId);
        Builder& invokeTargetId(const QString& targetId);
        operator InvokeQuery*() const;

    private:
        QObject* m_parent = nullptr;
        QUrl m_uri;
        QString m_mimeType;
        QString m_actionId;
        QString m_targetId;
    };

    static Builder create();
    ~InvokeQuery() override;

    QUrl uri() const;
    QString mimeType() const;
    QString invokeActionId() const;
    QString invokeTargetId() const;

private:
    InvokeQuery() = default;

    QUrl m_uri;
    QString m_mimeType;
    QString m_actionId;
    QString m_targetId;
};

} // namespace bb::cascades
