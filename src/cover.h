#pragma once

#include <bb/cascades/SceneCover>

class QTimer;

namespace bb::cascades {
class Container;
}

// The active frame: shows the cover document "asset:///cover.qml" while the application is
// minimised and asks it to refresh at once and then every 3000 ms until it is shown again.
class Cover : public bb::cascades::SceneCover
{
    Q_OBJECT
public:
    explicit Cover(QObject* parent = nullptr);
    ~Cover() override;

Q_SIGNALS:
    // Connected to the cover document's update().
    void updateQml();

private Q_SLOTS:
    void update();
    void foregrounded();
    void backgrounded();

private:
    void connectToDocument(bb::cascades::Container* root);

    bool m_isActive;
    QTimer* m_updateTimer;
};
