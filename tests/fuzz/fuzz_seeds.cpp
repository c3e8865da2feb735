// Writes a seed corpus for fuzz_tagreading: each generated audio format, tagged, with the
// byte that selects its file name ending in front.
#include "audiofixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using AudioFixtures::Format;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir work;
    struct Seed
    {
        Format format;
        const char* ending;
        char selector; // index into the fuzz target's list of endings
    };
    const Seed seeds[] = {{Format::Mp3Id3v1, "mp3", 0}, {Format::Mp3Id3v2, "mp3", 0}, {Format::Flac, "flac", 1},
                          {Format::OggVorbis, "ogg", 2}, {Format::Opus, "opus", 3},   {Format::M4a, "m4a", 4},
                          {Format::Wav, "wav", 5},       {Format::Aiff, "aiff", 6}};
    int n = 0;
    for (const Seed& seed : seeds) {
        const QString path = work.filePath(QStringLiteral("seed.") + QLatin1String(seed.ending));
        if (!AudioFixtures::write(path, seed.format,
                                  {QStringLiteral("Title"), QStringLiteral("Album"), QStringLiteral("Artist"), 4}))
            return 1;
        QFile in(path);
        QFile seedFile(out.filePath(QStringLiteral("seed%1").arg(n++)));
        if (!in.open(QIODevice::ReadOnly) || !seedFile.open(QIODevice::WriteOnly))
            return 1;
        seedFile.write(QByteArray(1, seed.selector) + in.readAll());
    }
    return 0;
}
