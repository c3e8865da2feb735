#pragma once

#include <QString>

namespace bb::multimedia {

// The title an untagged file is shown by, made from its file name as people name their files:
// the ending and a leading track number ("01 - ", "01. ", "1-03 ", "A1 ") dropped, underscores
// read as blanks. A name that is nothing but a number stays as it is.
QString titleFromFileName(const QString& fileName);

} // namespace bb::multimedia
