// Feeds arbitrary bytes to the play-list import and checks every result against the format's
// rules, worked out here from the whole file at once: decode (byte-order mark first, else UTF-8),
// split at line feeds, drop a carriage return before a line feed, trim, skip blanks and "#".
// Any difference, any log line or a refusal of a regular file aborts.
#include "applicationui.h"
#include "settings.h"
#include "theapp.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Set up once; torn down when libFuzzer ends the process with exit(), so that the leak check
// at exit sees only what the imports left behind.
QTemporaryDir* s_sandbox = nullptr;
Settings* s_settings = nullptr;
TheApp* s_app = nullptr;
ApplicationUI* s_ui = nullptr;
QString s_list;
bool s_importing = false;

void onMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!s_importing)
        return;
    std::fprintf(stderr, "the import logged: %s\n", qUtf8Printable(message));
    std::abort();
}

bool isListSpace(char16_t c)
{
    if (c >= 0x09 && c <= 0x0D)
        return true;
    const QChar::Category category = QChar::category(char32_t(c));
    return category == QChar::Separator_Space || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

QString trimmed(QStringView line)
{
    while (!line.isEmpty() && isListSpace(line.front().unicode()))
        line = line.mid(1);
    while (!line.isEmpty() && isListSpace(line.back().unicode()))
        line.chop(1);
    return line.toString();
}

QVariantList expectedEntries(const QByteArray& data)
{
    const auto bom = QStringConverter::encodingForData(data);
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8));
    const QString text = decoder.decode(data);
    QVariantList entries;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString path = trimmed(line);
        if (path.isEmpty() || path.startsWith(u'#'))
            continue;
        QVariantMap entry;
        entry[QStringLiteral("name")] = path.section(u'/', -1);
        entry[QStringLiteral("path")] = path;
        entry[QStringLiteral("type")] = QStringLiteral("file");
        entries.append(entry);
    }
    return entries;
}

[[noreturn]] void fail(const char* what, const QVariant& got, const QVariant& expected)
{
    QString gotText;
    QString expectedText;
    QDebug(&gotText) << got;
    QDebug(&expectedText) << expected;
    std::fprintf(stderr, "%s\n  got:      %s\n  expected: %s\n", what, qUtf8Printable(gotText.left(2000)),
                 qUtf8Printable(expectedText.left(2000)));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Q_UNUSED(argc);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));

    s_sandbox = new QTemporaryDir;
    QDir(s_sandbox->path()).mkpath(QStringLiteral("app/native/assets"));
    QFile scene(s_sandbox->filePath(QStringLiteral("app/native/assets/main.qml")));
    if (!scene.open(QIODevice::WriteOnly) || scene.write("import bb.cascades 1.0\nPage {}\n") < 0)
        std::abort();
    scene.close();
    QDir::setCurrent(s_sandbox->path());
    s_list = s_sandbox->filePath(QStringLiteral("list.m3u"));

    s_settings = new Settings(nullptr);
    static int appArgc = 1;
    s_app = new TheApp(appArgc, *argv, s_settings);
    s_ui = new ApplicationUI(s_app);
    qInstallMessageHandler(onMessage);
    std::atexit([] {
        delete s_app; // and with it the scene bridge
        delete s_settings;
        delete s_sandbox;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    QFile list(s_list);
    if (!list.open(QIODevice::WriteOnly) || list.write(data) != data.size())
        std::abort();
    list.close();

    s_importing = true;
    const QVariant result = s_ui->importM3uFile(s_list);
    s_importing = false;

    const QVariant expected = expectedEntries(data);
    if (result.metaType() != QMetaType::fromType<QVariantList>())
        fail("a regular file was refused", result, expected);
    if (result != expected)
        fail("the entries differ", result, expected);
    return 0;
}
