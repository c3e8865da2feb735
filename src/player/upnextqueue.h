#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>

class TrackListModel;
Q_MOC_INCLUDE("player/tracklistmodel.h")

// The tracks the user asked to hear before the list goes on ("Play next", "Add to queue"),
// apart from the list: queuing never moves a row. Tracks are held by their paths, so the
// queue outlasts rows that move, a reload of the folders and a restart; each entry shows the
// labels of the list's row for its path. An entry leaves when its track starts (see
// PlayQueue), or when the user takes it out. Every change is kept in the list's database.
class UpNextQueue : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { PathRole = Qt::UserRole + 1, TitleRole, ArtistRole, RowRole };
    Q_ENUM(Role)

    explicit UpNextQueue(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    TrackListModel* model() const;
    void setModel(TrackListModel* model);
    int count() const;
    Q_INVOKABLE QStringList paths() const;
    QString pathAt(int index) const;
    // The list's row for the entry, or -1 when the list does not hold its track.
    Q_INVOKABLE int rowAt(int index) const;

    // The tracks of these list rows, in the order given: at the queue's head, or at its end.
    Q_INVOKABLE void playNext(const QList<int>& rows);
    Q_INVOKABLE void add(const QList<int>& rows);
    // Moves an entry to another place; false for places out of range.
    Q_INVOKABLE bool move(int from, int to);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void clear();
    // Takes the first count entries out (their turn came).
    void takeFirst(int count);
    // Puts back the queue kept with the list, without writing it again.
    void restore();

Q_SIGNALS:
    void countChanged();
    // The entries or their order changed: what plays next may be another track.
    void changed();

private:
    void insertPaths(int at, const QStringList& paths);
    QStringList pathsOf(const QList<int>& rows) const;
    void changedByUser();
    void relabel();

    QPointer<TrackListModel> m_model;
    QStringList m_paths;
};
