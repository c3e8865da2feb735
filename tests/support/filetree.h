#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// Small helpers for tests that build folder trees.

// The UTF-8 texts as a string list.
QStringList strings(std::initializer_list<const char*> texts);
// An empty file at path, with its folders.
bool makeFile(const QString& path);
