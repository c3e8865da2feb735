#pragma once

#include <QJSValue>
#include <QVariant>

// A JavaScript array or object handed from a scene document to a QVariant parameter arrives
// wrapped in a QJSValue. Unwrapped, an array becomes a QVariantList and an object a
// QVariantMap (recursively), as callers written against plain variants expect.
inline QVariant toPlainVariant(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QJSValue>())
        return value;
    return value.value<QJSValue>().toVariant();
}
