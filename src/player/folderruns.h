#pragma once

#include "player/foldercovers.h"
#include "player/tracklistmodel.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QTimer;

// Where the list's folder changes, for the header rows above each album: whether a row starts
// a run of rows from one folder, and what that run holds. Asked by the visible rows only; a
// run is walked from its first row, never the whole list.
class FolderRuns : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TrackListModel* model READ model WRITE setModel NOTIFY modelChanged)
    // Goes up when rows came, went or moved, or were sorted: which rows start a run may have
    // changed.
    Q_PROPERTY(int layoutRevision READ layoutRevision NOTIFY layoutRevisionChanged)
    // Goes up, a little after labels or lengths changed, when what a run holds may have changed.
    Q_PROPERTY(int labelRevision READ labelRevision NOTIFY labelRevisionChanged)
    // The folders' pictures (as file URLs; "" until found or for none).
    Q_PROPERTY(FolderCovers* covers READ covers CONSTANT)
public:
    // A run is walked this far at most; a longer one tells what its first rows hold.
    static constexpr int WalkLimit = 5000;
    // Label changes are taken in together after this many ms.
    static constexpr int SettleMilliseconds = 250;

    explicit FolderRuns(QObject* parent = nullptr);

    TrackListModel* model() const;
    void setModel(TrackListModel* model);
    int layoutRevision() const;
    int labelRevision() const;
    FolderCovers* covers() const;

    // The folder of a track's path ("/a/b/c.mp3" -> "/a/b").
    static QString folderOf(const QString& path);
    // Whether row starts a run: it is the first row, or the row before lies in another folder.
    Q_INVOKABLE bool startsRun(int row) const;
    // Whether row carries its folder's header: it starts a run, and the list is in an order
    // that keeps a folder's rows together (its own, or by album). Sorted otherwise, nearly
    // every row would start a run of one.
    Q_INVOKABLE bool startsHeader(int row) const;
    // The run from row on: {folder, name, first, count, duration (ms, as far as known),
    // artist, album}; artist and album are "" unless every track of the run has the same.
    Q_INVOKABLE QVariantMap run(int row) const;

Q_SIGNALS:
    void modelChanged();
    void layoutRevisionChanged();
    void labelRevisionChanged();

private:
    void bumpLayout();
    QString pathAt(int row) const;

    QPointer<TrackListModel> m_model;
    int m_layoutRevision = 0;
    int m_labelRevision = 0;
    QTimer* m_labelTimer;
    FolderCovers* m_covers;
};
