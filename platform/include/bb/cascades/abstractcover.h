#pragma once

#include <QObject>

namespace bb::cascades {

// What the application shows while it is minimised.
class AbstractCover : public QObject
{
    Q_OBJECT
public:
    explicit AbstractCover(QObject* parent = nullptr);
};

} // namespace bb::cascades
