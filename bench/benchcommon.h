#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Helpers shared by the benchmark programs: the synthetic music tree, a reference run of
// find(1), timing and memory figures.
namespace bench {

// 50 artists x 100 albums x 20 empty .mp3 files plus one cover.jpg per album: 105,000 files
// in 5,050 folders (fewer artists for a quick check). Creates what is missing below root;
// true when the tree is complete.
constexpr int TreeArtists = 50;
bool makeTree(const QString& root, int artists = TreeArtists);
// The .mp3 files in a tree of that many artists.
constexpr int treeTracks(int artists)
{
    return artists * 100 * 20;
}

// count MP3 files with ID3v2 tags (title, album, artist, track number) in front of a few
// frames of silence, 20 to a folder, laid out as makeTree lays out its empty ones. Creates what
// is missing below root. Gives the files' paths in the order the recursive collection lists
// them, or nothing on failure.
QStringList makeTaggedTree(const QString& root, int count);

// count MP3 files as a tagger leaves them: one short MP3 of silence made by lame (the frames
// written here where lame is missing), copied with ID3v2 tags (title, album, artist, track
// number) that TagLib renders, 20 to a folder, 100 folders to an artist. Creates what is
// missing below root. Gives the paths in the order the recursive collection lists them (which
// is their sorted order), or nothing on failure.
QStringList makeLameTaggedTree(const QString& root, int count);

// The load average of the last minute, for the figures taken under it.
double loadAverage();

// The first argument that asks for one quick run at a tiny size, as the test suite makes to
// check that the program still measures something. Full-size runs are made by hand.
bool smokeRun(int argc, char** argv);

// Milliseconds that one run of find with these arguments takes, its output discarded.
// Negative when find could not be run.
double timeFind(const QStringList& arguments);

double median(QList<double> values);

// CPU seconds (user and system) of this process, or of its children that ended, as getrusage's
// who (RUSAGE_SELF, RUSAGE_CHILDREN) asks.
double cpuSeconds(int who);

// Resident set size and its peak since the last resetPeakMemory(), in KiB (/proc/self/status).
qint64 residentKiB();
qint64 peakResidentKiB();
// Starts a new peak; false when the kernel does not support it.
bool resetPeakMemory();

// Runs this program again with the given arguments and environment additions, stdout passed
// through, stderr (the debug log) sent to stderrFile or discarded when empty.
int runChild(const QStringList& arguments, const QStringList& environment, const QString& stderrFile);

// Command-line options shared by the programs that print rows of the big-library table:
// "--files N" (how many tracks, default DefaultFiles), "--runs R", "--tree DIR".
constexpr int DefaultFiles = 100000;
int intOption(int argc, char** argv, const char* name, int fallback);
QString stringOption(int argc, char** argv, const char* name, const QString& fallback);

// files .mp3 tracks, 20 to an album folder with its cover.jpg, 100 albums to an artist: the
// default 100,000 make 5,000 album folders. Creates what is missing below root; true when the
// tree is complete. The default root is one per count, so trees of different sizes never mix.
bool makeTracks(const QString& root, int files);
QString defaultTree(int files);

// One row of the big-library table on stdout:
// | what | measured | reference and its figure | goal | met / NOT met |
// The subject and the reference in milliseconds; goalRatio <= 0 prints a row for information.
void printRatioRow(const QString& what, double subjectMs, const QString& reference, double referenceMs,
                   double goalRatio);

} // namespace bench
