#pragma once

#include <QObject>
#include <QSize>

namespace bb::device {

// The size of the primary display in device pixels.
class DisplayInfo : public QObject
{
    Q_OBJECT
public:
    explicit DisplayInfo(QObject* parent = nullptr);

    QSize pixelSize() const;
};

} // namespace bb::device
