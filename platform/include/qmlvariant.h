#pragma once

#include <QJSValue>
#include <QVariant>

#include <cstddef>

// A JavaScript array or object handed from a scene document to a QVariant parameter arrives
// wrapped in a QJSValue. Unwrapped, an array becomes a QVariantList and an object a
// QVariantMap (recursively), as callers written against plain variants expect.
// A JavaScript null arrives as a variant holding std::nullptr_t, a value of its own that
// converts to nothing and that QSettings can only store in a form of its own; it becomes
// the null variant here, inside arrays and objects too. undefined already is the null variant.
inline QVariant toPlainVariant(const QVariant& value)
{
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<std::nullptr_t>())
        return QVariant();
    if (type == QMetaType::fromType<QJSValue>())
        return toPlainVariant(value.value<QJSValue>().toVariant());
    if (type == QMetaType::fromType<QVariantList>()) {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = toPlainVariant(item);
        return list;
    }
    if (type == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map = value.toMap();
        for (QVariant& item : map)
            item = toPlainVariant(item);
        return map;
    }
    return value;
}
