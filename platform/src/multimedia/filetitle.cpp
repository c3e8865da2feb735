#include "multimedia/filetitle.h"

#include <QRegularExpression>

namespace bb::multimedia {

namespace {

// A track number before the title: "01", a disc and track "1-03" or "1.03", or a record side
// and track "A1"; then a dash, a dot or a closing bracket, or a blank alone. A blank alone
// takes two digits or more, so that "2 Unlimited" keeps its number; years ("1999 - ...") have
// four and are kept too.
const QRegularExpression& leadingNumber()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:\\d{1,3}[-.]\\d{1,3} "
                       "|(?:\\d{1,3}|[A-Da-d]\\d{1,2}) ?[-.)\\x{2013}\\x{2014}] ?"
                       "|(?:\\d{2,3}|[A-Da-d]\\d{1,2}) )"
                       "(?=[^ \\-.)\\x{2013}\\x{2014}])"));
    return pattern;
}

bool hasLetter(QStringView text)
{
    for (const QChar c : text) {
        if (c.isLetter())
            return true;
    }
    return false;
}

} // namespace

QString titleFromFileName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name that starts with its only dot (".flac") has no ending to drop.
    QString title = dot > 0 ? fileName.left(dot) : fileName;
    title.replace(QLatin1Char('_'), QLatin1Char(' '));
    title = title.simplified();
    const QRegularExpressionMatch number = leadingNumber().match(title);
    // What follows the number must read as a title: "1-03" or "07 - 2" are numbers, kept whole.
    if (number.hasMatch() && hasLetter(QStringView(title).mid(number.capturedLength())))
        title = title.mid(number.capturedLength());
    return title.isEmpty() ? fileName : title;
}

} // namespace bb::multimedia
