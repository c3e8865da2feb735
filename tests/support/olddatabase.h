#pragma once

#include <QString>
#include <QStringList>

// Writes a list database as version 1 of the program left it (its tag cache without change
// times), then runs the given statements on it (rows to insert); empty when all went well,
// else what failed.
QString writeVersion1Database(const QString& file, const QStringList& statements);
// The same for version 2 (its tag cache with change times, no durations anywhere).
QString writeVersion2Database(const QString& file, const QStringList& statements);
