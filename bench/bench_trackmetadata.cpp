// Resolves 2,000 generated MP3 files through ApplicationUI::trackMetaDataResolver() and reads
// the same files in a plain TagLib loop, and prints both times and their ratio; then the
// same for 2,000 files without any tag, and for 2,000 text files named .mp3 (the player refuses
// those in prepare(), from their first bytes). With --smoke, 20 files per set, and a failure
// when the tagged set was not read.
#include "applicationui.h"
#include "audiofixtures.h"
#include "settings.h"
#include "theapp.h"
#include "trackmetadataresolver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>

namespace {

int FileCount = 2000;

struct Run
{
    qint64 ms = 0;
    int read = 0; // files with metadata (resolver) or recognised as audio (plain loop)
    qsizetype textBytes = 0; // keeps the plain loop's conversions from being optimised away
};

QVariantList makeSet(const QString& folder, const QString& kind, int count)
{
    QDir().mkpath(folder);
    QVariantList entries;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1 %2.mp3").arg(kind).arg(i, 4, 10, QLatin1Char('0'));
        const QString path = folder + QLatin1Char('/') + name;
        if (kind == QLatin1String("tagged")) {
            AudioFixtures::write(path, AudioFixtures::Format::Mp3Id3v2,
                                 {QStringLiteral("Song %1").arg(i), QStringLiteral("Album %1").arg(i / 12),
                                  QStringLiteral("Artist"), unsigned(i % 12 + 1)});
        } else if (kind == QLatin1String("untitled")) {
            AudioFixtures::write(path, AudioFixtures::Format::Mp3Id3v2, {});
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray("not audio at all, only words\n").repeated(20));
        }
        entries.append(QVariantMap{{QStringLiteral("name"), name},
                                   {QStringLiteral("path"), path},
                                   {QStringLiteral("type"), QStringLiteral("file")}});
    }
    return entries;
}

Run resolve(TrackMetaDataResolver* resolver, const QVariantList& entries)
{
    Run run;
    int done = 0;
    QEventLoop loop;
    const auto connection = QObject::connect(resolver, &TrackMetaDataResolver::trackMetaDataResolved, &loop,
                                             [&](int, const QString&, const QVariant& metaData) {
                                                 run.read += metaData.isValid() ? 1 : 0;
                                                 if (++done == entries.size())
                                                     loop.quit();
                                             });
    QElapsedTimer clock;
    clock.start();
    resolver->enqueue(entries);
    if (done < entries.size())
        loop.exec();
    run.ms = clock.elapsed();
    QObject::disconnect(connection);
    return run;
}

Run plainLoop(const QVariantList& entries)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    for (const QVariant& entry : entries) {
        const QByteArray path = QFile::encodeName(entry.toMap().value(QStringLiteral("path")).toString());
        const TagLib::FileRef ref(path.constData(), true, TagLib::AudioProperties::Fast);
        if (!ref.isNull() && ref.tag() && ref.audioProperties() && ref.audioProperties()->sampleRate() > 0) {
            const QString title = QString::fromStdString(ref.tag()->title().to8Bit(true));
            const QString album = QString::fromStdString(ref.tag()->album().to8Bit(true));
            const QString artist = QString::fromStdString(ref.tag()->artist().to8Bit(true));
            run.read += 1;
            run.textBytes += title.size() + album.size() + artist.size();
        }
    }
    run.ms = clock.elapsed();
    return run;
}

bool report(const char* label, int count, const Run& resolver, const Run& plain)
{
    const double ratio = plain.ms > 0 ? double(resolver.ms) / double(plain.ms) : 0.0;
    std::printf("%-9s %4d files: resolver %6lld ms (%4d with metadata, %7.0f files/s)  plain TagLib %6lld ms "
                "(%4d audio)  time ratio %.2f\n",
                label, count, static_cast<long long>(resolver.ms), resolver.read,
                resolver.ms > 0 ? count * 1000.0 / double(resolver.ms) : 0.0, static_cast<long long>(plain.ms),
                plain.read, ratio);
    std::fflush(stdout);
    // Every tagged file has metadata and is audio: anything less means nothing was measured.
    return qstrcmp(label, "tagged") != 0 || (resolver.read == FileCount && plain.read == FileCount);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--smoke") == 0)
        FileCount = 20;
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));
    QTemporaryDir sandbox;
    QDir(sandbox.path()).mkpath(QStringLiteral("app/native/assets"));
    QFile qml(sandbox.filePath(QStringLiteral("app/native/assets/main.qml")));
    qml.open(QIODevice::WriteOnly);
    qml.write("import bb.cascades 1.0\nPage {}\n");
    qml.close();
    QDir::setCurrent(sandbox.path());
    // The resolver's per-file debug lines would measure the terminal, not the resolver.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    Settings settings(nullptr);
    TheApp app(argc, argv, &settings);
    auto* ui = new ApplicationUI(&app);
    auto* resolver = qobject_cast<TrackMetaDataResolver*>(ui->trackMetaDataResolver().value<QObject*>());

    std::printf("%d files per set\n", FileCount);
    bool measured = true;
    for (const char* kind : {"tagged", "untitled", "notaudio"}) {
        const int count = FileCount;
        const QVariantList entries = makeSet(sandbox.filePath(QLatin1String(kind)), QLatin1String(kind), count);
        plainLoop(entries); // warm the page cache for both runs
        const Run viaResolver = resolve(resolver, entries);
        const Run plain = plainLoop(entries);
        measured = report(kind, count, viaResolver, plain) && measured;
    }
    delete ui;
    if (!measured)
        std::printf("measured nothing\n");
    return measured ? 0 : 1;
}
