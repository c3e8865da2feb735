#pragma once

#include "control.h"

namespace bb::cascades {

// A control that holds other controls; the root of a cover document.
class Container : public Control
{
    Q_OBJECT
public:
    explicit Container(QQuickItem* parent = nullptr);
};

} // namespace bb::cascades
