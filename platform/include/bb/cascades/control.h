#pragma once

#include <QQuickItem>

namespace bb::cascades {

// Base of visual controls that a cover can show.
class Control : public QQuickItem
{
    Q_OBJECT
public:
    explicit Control(QQuickItem* parent = nullptr);
};

} // namespace bb::cascades
