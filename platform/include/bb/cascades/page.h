#pragma once

#include "abstractpane.h"

namespace bb::cascades {

// The usual root of a main scene document.
class Page : public AbstractPane
{
    Q_OBJECT
public:
    explicit Page(QQuickItem* parent = nullptr);
};

} // namespace bb::cascades
