/*
 * Makes the player's C++ classes known to QML as the module "app.lib" 1.0: eleven that documents
 * can create as elements, and three whose names they can use but which they cannot create.
 */
#include "player/playertypes.h"

#include "player/foldercollector.h"
#include "player/foldercovers.h"
#include "player/foldermodel.h"
#include "player/folderresume.h"
#include "player/folderruns.h"
#include "player/libraryfeed.h"
#include "player/loudnessscanner.h"
#include "player/playersession.h"
#include "player/playlistfiles.h"
#include "player/playqueue.h"
#include "player/queueplayer.h"
#include "player/tracklistmodel.h"
#include "player/upnextqueue.h"

#include <QtQml/qqml.h>

void registerPlayerTypes()
{
    // The string is the element name a document writes, so a change to it breaks the documents
    // that use the old one. The registration has to run before a document that imports the module
    // is loaded.
    qmlRegisterType<FolderCollector>("app.lib", 1, 0, "FolderCollector");
    qmlRegisterType<TrackListModel>("app.lib", 1, 0, "TrackListModel");
    qmlRegisterType<PlayQueue>("app.lib", 1, 0, "PlayQueue");
    qmlRegisterType<LibraryFeed>("app.lib", 1, 0, "LibraryFeed");
    qmlRegisterType<QueuePlayer>("app.lib", 1, 0, "QueuePlayer");
    qmlRegisterType<PlayerSession>("app.lib", 1, 0, "PlayerSession");
    qmlRegisterType<PlayListFiles>("app.lib", 1, 0, "PlayListFiles");
    qmlRegisterType<LoudnessScanner>("app.lib", 1, 0, "LoudnessScanner");
    qmlRegisterType<FolderModel>("app.lib", 1, 0, "FolderModel");
    qmlRegisterType<FolderRuns>("app.lib", 1, 0, "FolderRuns");
    qmlRegisterType<FolderResume>("app.lib", 1, 0, "FolderResume");
    // A PlayQueue creates its own in its constructor, so documents reach it through the queue. The
    // text is the error QML reports when a document tries to create one.
    qmlRegisterUncreatableType<UpNextQueue>("app.lib", 1, 0, "UpNextQueue",
                                            QStringLiteral("The play queue keeps its own"));
    qmlRegisterUncreatableType<FolderCovers>("app.lib", 1, 0, "FolderCovers",
                                             QStringLiteral("Each folder model and run keeps its own"));
    // Its keys, for the list's sortKey.
    qmlRegisterUncreatableMetaObject(TrackSorter::staticMetaObject, "app.lib", 1, 0, "TrackSorter",
                                     QStringLiteral("Only its keys are of use to a document"));
}
