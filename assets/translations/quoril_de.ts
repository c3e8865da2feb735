<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>FileDropArea</name>
    <message>
        <location filename="../FileDropArea.qml"/>
        <source>Drop to open: folders join the list, files are added, a play list opens</source>
        <translation>Zum Öffnen loslassen: Ordner kommen zur Liste, Dateien werden angefügt, eine Wiedergabeliste wird geöffnet</translation>
    </message>
</context>
<context>
    <name>SortChooser</name>
    <message>
        <location filename="../SortChooser.qml"/>
        <source>Folders&apos; order</source>
        <translation>Reihenfolge der Ordner</translation>
    </message>
    <message>
        <location filename="../SortChooser.qml"/>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <location filename="../SortChooser.qml"/>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <location filename="../SortChooser.qml"/>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="../SortChooser.qml"/>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <location filename="../SortChooser.qml"/>
        <source>Sort by</source>
        <translation>Sortieren nach</translation>
    </message>
    <message>
        <location filename="../SortChooser.qml"/>
        <source>Sort by (Ctrl+Shift+S)</source>
        <translation>Sortieren nach (Strg+Umschalt+S)</translation>
    </message>
</context>
<context>
    <name>FolderDialog</name>
    <message>
        <location filename="../FolderDialog.qml" line="25"/>
        <source>Music folders</source>
        <translation>Musikordner</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="25"/>
        <source>Open play list</source>
        <translation>Wiedergabeliste öffnen</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="65"/>
        <source>Chosen folders:</source>
        <translation>Gewählte Ordner:</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="65"/>
        <source>No folder chosen yet.</source>
        <translation>Noch kein Ordner gewählt.</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="77"/>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="92"/>
        <source>Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="104"/>
        <source>Add this folder</source>
        <translation>Diesen Ordner hinzufügen</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="146"/>
        <source>Nothing here</source>
        <translation>Hier ist nichts</translation>
    </message>
</context>
<context>
    <name>FolderHeader</name>
    <message>
        <location filename="../FolderHeader.qml" line="20"/>
        <source>Play the folder %1</source>
        <translation>Ordner %1 abspielen</translation>
    </message>
    <message numerus="yes">
        <location filename="../FolderHeader.qml" line="67"/>
        <source>%n track(s)</source>
        <translation>
            <numerusform>%n Titel</numerusform>
            <numerusform>%n Titel</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FolderView</name>
    <message>
        <location filename="../FolderView.qml" line="79"/>
        <source>The list holds no tracks of %1</source>
        <translation>Die Liste enthält keine Titel aus %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../FolderView.qml" line="116"/>
        <source>%n track(s) play next</source>
        <translation>
            <numerusform>%n Titel wird als Nächstes gespielt</numerusform>
            <numerusform>%n Titel werden als Nächstes gespielt</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="144"/>
        <source>%1 is already in the list</source>
        <translation>%1 ist schon in der Liste</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="161"/>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="163"/>
        <source>Up one folder (Backspace)</source>
        <translation>Einen Ordner höher (Rücktaste)</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="175"/>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message numerus="yes">
        <location filename="../FolderView.qml" line="275"/>
        <source>%n track(s)</source>
        <translation>
            <numerusform>%n Titel</numerusform>
            <numerusform>%n Titel</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="277"/>
        <source>Not in the list</source>
        <translation>Nicht in der Liste</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="302"/>
        <source>No folders or tracks here.</source>
        <translation>Hier sind keine Ordner oder Titel.</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="303"/>
        <source>No folders yet. Choose a music folder (Ctrl+O).</source>
        <translation>Noch keine Ordner. Wähle einen Musikordner (Strg+O).</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="334"/>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="340"/>
        <source>Play next</source>
        <translation>Als Nächstes spielen</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="346"/>
        <source>Add to the list</source>
        <translation>Zur Liste hinzufügen</translation>
    </message>
    <message>
        <location filename="../FolderView.qml" line="354"/>
        <source>Shuffle this folder</source>
        <translation>Diesen Ordner mischen</translation>
    </message>
    <message>
        <location filename="../FolderView.qml"/>
        <source>%1%</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <location filename="../FolderView.qml"/>
        <source>Start over</source>
        <translation>Von vorn beginnen</translation>
    </message>
    <message>
        <location filename="../FolderView.qml"/>
        <source>Add to queue</source>
        <translation>Zur Warteschlange</translation>
    </message>
    <message numerus="yes">
        <location filename="../FolderView.qml"/>
        <source>%n track(s) added to the queue</source>
        <translation>
            <numerusform>%n Titel zur Warteschlange hinzugefügt</numerusform>
            <numerusform>%n Titel zur Warteschlange hinzugefügt</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NowPlayingPanel</name>
    <message>
        <location filename="../NowPlayingPanel.qml" line="72"/>
        <source>Nothing playing</source>
        <translation>Keine Wiedergabe</translation>
    </message>
    <message>
        <location filename="../NowPlayingPanel.qml"/>
        <source>Track details</source>
        <translation>Titeldetails</translation>
    </message>
    <message>
        <location filename="../NowPlayingPanel.qml"/>
        <source>Track details (Ctrl+I)</source>
        <translation>Titeldetails (Strg+I)</translation>
    </message>
</context>
<context>
    <name>PlaybackSettingsDialog</name>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="17"/>
        <source>Playback settings</source>
        <translation>Wiedergabe-Einstellungen</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="40"/>
        <source>ReplayGain</source>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="47"/>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="48"/>
        <source>Track</source>
        <translation>Titel</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="49"/>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="66"/>
        <source>Pre-amp: %1</source>
        <translation>Vorverstärkung: %1</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="80"/>
        <source>Pre-amp</source>
        <translation>Vorverstärkung</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="86"/>
        <source>Tracks without ReplayGain: %1</source>
        <translation>Titel ohne ReplayGain: %1</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="100"/>
        <source>Gain of tracks without ReplayGain</source>
        <translation>Pegel von Titeln ohne ReplayGain</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="105"/>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="119"/>
        <source>Default output</source>
        <translation>Standardausgabe</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="129"/>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="142"/>
        <source>Follow changes in the folders</source>
        <translation>Änderungen in den Ordnern folgen</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="129"/>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="138"/>
        <source>Notify when the track changes</source>
        <translation>Bei Titelwechsel benachrichtigen</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Resume folders</source>
        <translation>Ordner fortsetzen</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Always</source>
        <translation>Immer</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Playing a folder again goes on where it stopped. Automatic: folders whose tracks last over 20 minutes, such as audiobooks and podcasts.</source>
        <translation>Ein Ordner, der wieder abgespielt wird, geht dort weiter, wo er aufgehört hat. Automatisch: Ordner, deren Titel im Schnitt über 20 Minuten dauern, etwa Hörbücher und Podcasts.</translation>
    </message>
</context>
<context>
    <name>PlayerController</name>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>Rows can be moved in the folders&apos; order only</source>
        <translation>Zeilen lassen sich nur in der Reihenfolge der Ordner verschieben</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="150"/>
        <source>No tracks found in the chosen folders</source>
        <translation>In den gewählten Ordnern wurden keine Titel gefunden</translation>
    </message>
    <message>
        <source>Cannot play %1, skipped</source>
        <translation>%1 kann nicht abgespielt werden, übersprungen</translation>
    </message>
    <message>
        <source>The folder %1 was not found</source>
        <translation>Der Ordner %1 wurde nicht gefunden</translation>
    </message>
    <message>
        <source>%1 was not found</source>
        <translation>%1 wurde nicht gefunden</translation>
    </message>
    <message>
        <source>None of the tracks can be played</source>
        <translation>Keiner der Titel kann abgespielt werden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="390"/>
        <source>The list is empty, nothing to save</source>
        <translation>Die Liste ist leer, es gibt nichts zu speichern</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="395"/>
        <source>Give a file name for the play list</source>
        <translation>Bitte einen Dateinamen für die Wiedergabeliste angeben</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="406"/>
        <source>Could not save the play list to %1</source>
        <translation>Die Wiedergabeliste konnte nicht unter %1 gespeichert werden</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="411"/>
        <source>Saved %n track(s) to %1</source>
        <translation>
            <numerusform>%n Titel unter %1 gespeichert</numerusform>
            <numerusform>%n Titel unter %1 gespeichert</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="443"/>
        <source>Cannot read the play list %1</source>
        <translation>Die Wiedergabeliste %1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="447"/>
        <source>The play list %1 holds no tracks</source>
        <translation>Die Wiedergabeliste %1 enthält keine Titel</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="104"/>
        <source>%1 is gone: its %n track(s) stay in the list until it is back</source>
        <translation>
            <numerusform>Der Ordner %1 ist fort: sein Titel bleibt in der Liste, bis er wieder da ist</numerusform>
            <numerusform>Der Ordner %1 ist fort: seine %n Titel bleiben in der Liste, bis er wieder da ist</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="458"/>
        <source>Loaded %n track(s) from %1</source>
        <translation>
            <numerusform>%n Titel aus %1 geladen</numerusform>
            <numerusform>%n Titel aus %1 geladen</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="165"/>
        <source>%1 is already in the list</source>
        <translation>%1 ist schon in der Liste</translation>
    </message>
    <message>
        <source>Not a playable audio file</source>
        <translation>Keine abspielbare Audiodatei</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="433"/>
        <source>The file is not there</source>
        <translation>Die Datei ist nicht vorhanden</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="187"/>
        <source>%n file(s) or folder(s) with names in another encoding were left out</source>
        <translation>
            <numerusform>%n Datei oder Ordner mit einem Namen in einer anderen Kodierung wurde ausgelassen</numerusform>
            <numerusform>%n Dateien oder Ordner mit Namen in einer anderen Kodierung wurden ausgelassen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="459"/>
        <source>(%n not found)</source>
        <translation>
            <numerusform>(%n nicht gefunden)</numerusform>
            <numerusform>(%n nicht gefunden)</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="184"/>
        <source>Cannot open %1: it is no folder, audio file or play list</source>
        <translation>%1 lässt sich nicht öffnen: weder Ordner noch Audiodatei noch Wiedergabeliste</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="579"/>
        <location filename="../PlayerController.qml" line="632"/>
        <source>Could not save the list: no space left</source>
        <translation>Die Liste konnte nicht gespeichert werden: kein Platz mehr frei</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="580"/>
        <source>Could not save the list: the data folder cannot be written</source>
        <translation>Die Liste konnte nicht gespeichert werden: in den Datenordner kann nicht geschrieben werden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="634"/>
        <source>Another player keeps the saved list: this one&apos;s list lasts until it closes.</source>
        <translation>Ein anderer Player verwaltet die gespeicherte Liste: die Liste dieses Players bleibt nur, bis er geschlossen wird.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="732"/>
        <source>%1 is gone: playing through the default output</source>
        <translation>%1 ist nicht mehr da: Wiedergabe über die Standardausgabe</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="729"/>
        <source>No sound output: paused until it is back</source>
        <translation>Keine Tonausgabe: angehalten, bis sie wieder da ist</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="730"/>
        <source>The sound output is back</source>
        <translation>Die Tonausgabe ist wieder da</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="594"/>
        <location filename="../PlayerController.qml" line="625"/>
        <source>The saved list was damaged and has been put aside. Reload the folders to list them again.</source>
        <translation>Die gespeicherte Liste war beschädigt und wurde beiseitegelegt. Lesen Sie die Ordner neu ein („Ordner neu einlesen“), um sie wieder aufzulisten.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="626"/>
        <source>The saved list comes from a newer version and has been put aside. Reload the folders to list them again.</source>
        <translation>Die gespeicherte Liste stammt aus einer neueren Version und wurde beiseitegelegt. Lesen Sie die Ordner neu ein („Ordner neu einlesen“), um sie wieder aufzulisten.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="595"/>
        <location filename="../PlayerController.qml" line="630"/>
        <source>The list cannot be saved in the data folder; it lasts until the player closes.</source>
        <translation>Die Liste kann im Datenordner nicht gespeichert werden; sie bleibt nur, bis der Player geschlossen wird.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="402"/>
        <source>Cannot save the play list as &quot;%1&quot;: that names no file</source>
        <translation>Die Wiedergabeliste kann nicht als „%1“ gespeichert werden: das nennt keine Datei</translation>
    </message>
</context>
<context>
    <name>ResumeNotice</name>
    <message>
        <location filename="../ResumeNotice.qml"/>
        <source>Continuing at %1 of %2</source>
        <translation>Weiter bei %1 von „%2“</translation>
    </message>
    <message>
        <location filename="../ResumeNotice.qml"/>
        <source>Start over</source>
        <translation>Von vorn beginnen</translation>
    </message>
    <message>
        <location filename="../ResumeNotice.qml"/>
        <source>Start the folder over</source>
        <translation>Den Ordner von vorn beginnen</translation>
    </message>
    <message>
        <location filename="../ResumeNotice.qml"/>
        <source>Play the folder from its beginning (Ctrl+Home)</source>
        <translation>Den Ordner von Anfang an abspielen (Strg+Pos1)</translation>
    </message>
</context>
<context>
    <name>SaveListDialog</name>
    <message>
        <location filename="../SaveListDialog.qml" line="59"/>
        <source>Save play list</source>
        <translation>Wiedergabeliste speichern</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml" line="13"/>
        <source>playlist</source>
        <translation>Wiedergabeliste</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml" line="60"/>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml" line="62"/>
        <source>Play lists (*.m3u *.m3u8)</source>
        <translation>Wiedergabelisten (*.m3u *.m3u8)</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml" line="86"/>
        <source>Replace the play list?</source>
        <translation>Wiedergabeliste ersetzen?</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml" line="91"/>
        <source>%1 is there already. Replace it with the list?</source>
        <translation>%1 gibt es schon. Durch die Liste ersetzen?</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml" line="32"/>
        <source>Cannot save the play list as &quot;%1&quot;: that names no file</source>
        <translation>Die Wiedergabeliste kann nicht als „%1“ gespeichert werden: das nennt keine Datei</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml" line="43"/>
        <source>Cannot save the play list as %1: it is a folder</source>
        <translation>Die Wiedergabeliste kann nicht als %1 gespeichert werden: das ist ein Ordner</translation>
    </message>
</context>
<context>
    <name>SearchDialog</name>
    <message>
        <location filename="../SearchDialog.qml" line="17"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location filename="../SearchDialog.qml" line="39"/>
        <source>Search is not available</source>
        <translation>Die Suche ist nicht verfügbar</translation>
    </message>
</context>
<context>
    <name>SearchPane</name>
    <message>
        <location filename="../SearchPane.qml" line="242"/>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="243"/>
        <source>Add to list</source>
        <translation>Zur Liste hinzufügen</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="156"/>
        <source>Title, artist, album or file name</source>
        <translation>Titel, Interpret, Album oder Dateiname</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="188"/>
        <source>In the list</source>
        <translation>In der Liste</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="222"/>
        <source>Other files in the chosen folders</source>
        <translation>Weitere Dateien in den gewählten Ordnern</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="252"/>
        <source>No matches</source>
        <translation>Keine Treffer</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml"/>
        <source>Queue</source>
        <translation>Einreihen</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml"/>
        <source>Play next</source>
        <translation>Als Nächstes spielen</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml"/>
        <source>Add to queue</source>
        <translation>Zur Warteschlange</translation>
    </message>
</context>
<context>
    <name>TrackDetailsDialog</name>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Loudness</source>
        <translation>Lautheit</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>from tags</source>
        <translation>aus den Tags</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>measured %1 LUFS (EBU R 128)</source>
        <translation>gemessen %1 LUFS (EBU R 128)</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>cannot be measured</source>
        <translation>nicht messbar</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>not yet measured</source>
        <translation>noch nicht gemessen</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Track details</source>
        <translation>Titeldetails</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>%1 kHz</source>
        <translation>%1 kHz</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>mono</source>
        <translation>mono</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>stereo</source>
        <translation>stereo</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>track gain %1</source>
        <translation>Titel-RG %1</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>album gain %1</source>
        <translation>Album-RG %1</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>measured %1</source>
        <translation>gemessen %1</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>measured album %1</source>
        <translation>Album gemessen %1</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>no ReplayGain</source>
        <translation>kein ReplayGain</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>no ReplayGain, %1</source>
        <translation>kein ReplayGain, %1</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>ReplayGain off</source>
        <translation>ReplayGain aus</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>%1 bit</source>
        <translation>%1 Bit</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>%1 kbps</source>
        <translation>%1 kbit/s</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Year</source>
        <translation>Jahr</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Genre</source>
        <translation>Genre</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Codec</source>
        <translation>Codec</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Sample rate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Bit depth</source>
        <translation>Bittiefe</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Bitrate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>ReplayGain</source>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <location filename="../TrackDetailsDialog.qml"/>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message numerus="yes">
        <location filename="../TrackDetailsDialog.qml"/>
        <source>%n channels</source>
        <translation>
            <numerusform>%n Kanal</numerusform>
            <numerusform>%n Kanäle</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TrackList</name>
    <message>
        <location filename="../TrackList.qml"/>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <location filename="../TrackList.qml" line="225"/>
        <source>Play next</source>
        <translation>Als Nächstes spielen</translation>
    </message>
    <message>
        <location filename="../TrackList.qml" line="232"/>
        <source>Remove from list</source>
        <translation>Aus der Liste entfernen</translation>
    </message>
    <message>
        <location filename="../TrackList.qml" line="238"/>
        <source>Share</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <location filename="../TrackList.qml" line="251"/>
        <source>No tracks yet. Choose a music folder (Ctrl+O) or open a play list.</source>
        <translation>Noch keine Titel. Wähle einen Musikordner (Strg+O) oder öffne eine Wiedergabeliste.</translation>
    </message>
    <message>
        <location filename="../TrackList.qml"/>
        <source>Add to queue</source>
        <translation>Zur Warteschlange</translation>
    </message>
</context>
<context>
    <name>TransportBar</name>
    <message>
        <location filename="../TransportBar.qml" line="33"/>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="56"/>
        <location filename="../TransportBar.qml" line="57"/>
        <source>Shuffle</source>
        <translation>Zufallswiedergabe</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="67"/>
        <location filename="../TransportBar.qml" line="68"/>
        <source>Previous</source>
        <translation>Vorheriger Titel</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="78"/>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="78"/>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="87"/>
        <location filename="../TransportBar.qml" line="88"/>
        <source>Next</source>
        <translation>Nächster Titel</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="99"/>
        <source>Repeat one</source>
        <translation>Titel wiederholen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="100"/>
        <source>Repeat all</source>
        <translation>Alle wiederholen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="100"/>
        <source>Repeat off</source>
        <translation>Keine Wiederholung</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="109"/>
        <location filename="../TransportBar.qml" line="118"/>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
</context>
<context>
    <name>UpNextView</name>
    <message numerus="yes">
        <location filename="../UpNextView.qml"/>
        <source>%n track(s) play before the list goes on</source>
        <translation>
            <numerusform>%n Titel spielt, bevor die Liste weitergeht</numerusform>
            <numerusform>%n Titel spielen, bevor die Liste weitergeht</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../UpNextView.qml"/>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <location filename="../UpNextView.qml"/>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <location filename="../UpNextView.qml"/>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <location filename="../UpNextView.qml"/>
        <source>Remove from the queue</source>
        <translation>Aus der Warteschlange nehmen</translation>
    </message>
    <message>
        <location filename="../UpNextView.qml"/>
        <source>Nothing queued. &quot;Play next&quot; and &quot;Add to queue&quot; in the menu of a track or a folder put tracks here; they play before the list goes on.</source>
        <translation>Nichts eingereiht. „Als Nächstes spielen“ und „Zur Warteschlange“ im Menü eines Titels oder Ordners legen Titel hierher; sie spielen, bevor die Liste weitergeht.</translation>
    </message>
</context>
<context>
    <name>cover</name>
    <message>
        <location filename="../cover.qml" line="50"/>
        <source>Vindrel</source>
        <translation>Vindrel</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <location filename="../main.qml"/>
        <source>Move the chosen row up or down (folders&apos; order)</source>
        <translation>Die gewählte Zeile nach oben oder unten verschieben (Reihenfolge der Ordner)</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Sort the list by…</source>
        <translation>Liste sortieren nach …</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Measuring loudness: %1 of %2</source>
        <translation>Lautheit wird gemessen: %1 von %2</translation>
    </message>
    <message>
        <location filename="../main.qml" line="205"/>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location filename="../main.qml" line="128"/>
        <source>playlist</source>
        <translation>wiedergabeliste</translation>
    </message>
    <message>
        <location filename="../main.qml" line="152"/>
        <location filename="../main.qml" line="249"/>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <location filename="../main.qml" line="157"/>
        <location filename="../main.qml" line="402"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message numerus="yes">
        <location filename="../main.qml" line="166"/>
        <source>%Ln track(s)</source>
        <translation>
            <numerusform>%Ln Titel</numerusform>
            <numerusform>%Ln Titel</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../main.qml" line="165"/>
        <source>Collecting… %Ln track(s)</source>
        <translation>
            <numerusform>Sammle … %Ln Titel</numerusform>
            <numerusform>Sammle … %Ln Titel</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../main.qml" line="177"/>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <location filename="../main.qml" line="182"/>
        <source>Choose folders…</source>
        <translation>Ordner wählen …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="183"/>
        <source>Reload folders</source>
        <translation>Ordner neu einlesen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="184"/>
        <source>Open play list…</source>
        <translation>Wiedergabeliste öffnen …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="185"/>
        <source>Save play list…</source>
        <translation>Wiedergabeliste speichern …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="188"/>
        <source>Share current track</source>
        <translation>Aktuellen Titel teilen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="193"/>
        <source>Share log</source>
        <translation>Protokoll teilen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="204"/>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <location filename="../main.qml" line="248"/>
        <source>Tracks</source>
        <translation>Titel</translation>
    </message>
    <message>
        <location filename="../main.qml" line="348"/>
        <source>Added %1</source>
        <translation>%1 hinzugefügt</translation>
    </message>
    <message>
        <location filename="../main.qml" line="368"/>
        <source>About Vindrel</source>
        <translation>Über Vindrel</translation>
    </message>
    <message>
        <location filename="../main.qml" line="372"/>
        <source>A folder-based audio player.
Built on %1.</source>
        <translation>Ein ordnerbasierter Audioplayer.
Erstellt am %1.</translation>
    </message>
    <message>
        <location filename="../main.qml" line="349"/>
        <source>%1 is already in the list</source>
        <translation>%1 ist schon in der Liste</translation>
    </message>
    <message>
        <location filename="../main.qml" line="200"/>
        <source>Playback settings…</source>
        <translation>Wiedergabe-Einstellungen …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="203"/>
        <location filename="../main.qml" line="383"/>
        <source>Keyboard shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <location filename="../main.qml" line="392"/>
        <source>Play or pause</source>
        <translation>Abspielen oder anhalten</translation>
    </message>
    <message>
        <location filename="../main.qml" line="393"/>
        <source>Back or ahead 5 seconds</source>
        <translation>5 Sekunden zurück oder vor</translation>
    </message>
    <message>
        <location filename="../main.qml" line="394"/>
        <source>Louder or softer</source>
        <translation>Lauter oder leiser</translation>
    </message>
    <message>
        <location filename="../main.qml" line="398"/>
        <source>Play the chosen row&apos;s folder</source>
        <translation>Den Ordner der gewählten Zeile abspielen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="399"/>
        <source>The list or its folders</source>
        <translation>Die Liste oder ihre Ordner</translation>
    </message>
    <message>
        <location filename="../main.qml" line="403"/>
        <source>Details of the playing track</source>
        <translation>Details des laufenden Titels</translation>
    </message>
    <message>
        <location filename="../main.qml" line="400"/>
        <source>In the folders: one folder up</source>
        <translation>In den Ordnern: einen Ordner höher</translation>
    </message>
    <message>
        <location filename="../main.qml" line="401"/>
        <source>Next or previous track</source>
        <translation>Nächster oder vorheriger Titel</translation>
    </message>
    <message>
        <location filename="../main.qml" line="403"/>
        <source>Choose folders</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="404"/>
        <source>Save play list</source>
        <translation>Wiedergabeliste speichern</translation>
    </message>
    <message>
        <location filename="../main.qml" line="405"/>
        <source>Media keys</source>
        <translation>Medientasten</translation>
    </message>
    <message>
        <location filename="../main.qml" line="405"/>
        <source>Play, pause, stop, next, previous</source>
        <translation>Abspielen, Pause, Stopp, nächster, vorheriger</translation>
    </message>
    <message>
        <location filename="../main.qml" line="406"/>
        <source>This list</source>
        <translation>Diese Liste</translation>
    </message>
    <message>
        <location filename="../main.qml" line="395"/>
        <source>Next control; Space or Enter presses a button</source>
        <translation>Nächstes Bedienelement; Leertaste oder Eingabetaste drückt eine Schaltfläche</translation>
    </message>
    <message>
        <location filename="../main.qml" line="396"/>
        <source>In the list or the search: choose a row, play it</source>
        <translation>In der Liste oder der Suche: Zeile wählen, abspielen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="397"/>
        <source>The chosen row&apos;s menu</source>
        <translation>Das Menü der gewählten Zeile</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Start a resumed folder over</source>
        <translation>Einen fortgesetzten Ordner von vorn beginnen</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Up next (%1)</source>
        <translation>Als Nächstes (%1)</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Up next</source>
        <translation>Als Nächstes</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>The tracks queued to play next</source>
        <translation>Die Titel, die als Nächstes spielen</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>In the queue: move the chosen track, take it out</source>
        <translation>In der Warteschlange: gewählten Titel verschieben, herausnehmen</translation>
    </message>
</context>
</TS>
