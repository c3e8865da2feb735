#pragma once

#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>

// The worker of one name search: walks the folders below a root on its own thread, at low
// priority, and reports every entry whose name contains the search text. Serves one search
// and is never restarted.
class FindFileThread : public QThread
{
    Q_OBJECT
public:
    explicit FindFileThread(QObject* parent = nullptr);
    ~FindFileThread() override;

    // To be called on the receiver's thread as each hit for receiver arrives. Qt's event queue
    // hands hits over with locks the thread sanitizer cannot see into; this shows it the order.
    static void hitArrived(const QObject* receiver);

    // For tests: called on the worker thread after each folder the walk has listed, before it
    // looks at the entries, so that a test can hold a walk at a known point.
    using ListingHook = void (*)(FindFileThread* worker);
    static void setListingHook(ListingHook hook);
    // Whether this worker has been asked to stop; any thread may ask.
    bool stopRequested() const;

public Q_SLOTS:
    void startSearch(const QString& parent_path, const QString& search_string);
    // Stops a running walk, waits for it, and deletes this object.
    void stopAndDelete();

Q_SIGNALS:
    // Emitted on the worker thread; file_info holds the entry map of the hit.
    void fileFound(const QVariant& file_info);

protected:
    void run() override;

private:
    void searchDir(const QString& parent_path, const QString& search_string);
    void stop();
    void listed();

    static std::atomic<ListingHook> s_listingHook;

    // The only datum both threads touch while the walk runs: set by the owner's thread, read
    // by the walk before every folder and every entry.
    std::atomic<bool> m_breakSearch{true};
    QString m_searchRootPath;
    QString m_searchString;
};
