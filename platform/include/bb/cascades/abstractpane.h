#pragma once

#include <QQuickItem>

namespace bb::cascades {

// Base of the main scene document's root. A Qt Quick item: it takes any child objects,
// visual or not, and is sized to the window that shows it.
class AbstractPane : public QQuickItem
{
    Q_OBJECT
public:
    explicit AbstractPane(QQuickItem* parent = nullptr);
};

} // namespace bb::cascades
