#pragma once

#include <QQuickItem>

namespace bb::cascades {

// Base of the main scene document's root. A Qt Quick item: it takes any child objects,
// visual or not, and is sized to the window that shows it.
class AbstractPane : public QQuickItem
{
    Q_OBJECT
    // What the window's title says while this pane is the scene (task bars and window lists
    // show it); empty for the application's name.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
public:
    explicit AbstractPane(QQuickItem* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

Q_SIGNALS:
    void titleChanged();

private:
    QString m_title;
};

} // namespace bb::cascades
