<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>FolderDialog</name>
    <message>
        <location filename="../FolderDialog.qml" line="23"/>
        <source>Music folders</source>
        <translation>Musikordner</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="23"/>
        <source>Open play list</source>
        <translation>Wiedergabeliste öffnen</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="47"/>
        <source>Chosen folders:</source>
        <translation>Gewählte Ordner:</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="47"/>
        <source>No folder chosen yet.</source>
        <translation>Noch kein Ordner gewählt.</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="57"/>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="70"/>
        <source>Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="81"/>
        <source>Add this folder</source>
        <translation>Diesen Ordner hinzufügen</translation>
    </message>
    <message>
        <location filename="../FolderDialog.qml" line="111"/>
        <source>Nothing here</source>
        <translation>Hier ist nichts</translation>
    </message>
</context>
<context>
    <name>NowPlayingPanel</name>
    <message>
        <location filename="../NowPlayingPanel.qml" line="52"/>
        <source>Nothing playing</source>
        <translation>Keine Wiedergabe</translation>
    </message>
</context>
<context>
    <name>PlaybackSettingsDialog</name>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Playback settings</source>
        <translation>Wiedergabe-Einstellungen</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>ReplayGain</source>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Track</source>
        <translation>Titel</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Pre-amp: %1</source>
        <translation>Vorverstärkung: %1</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Pre-amp</source>
        <translation>Vorverstärkung</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Tracks without ReplayGain: %1</source>
        <translation>Titel ohne ReplayGain: %1</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Gain of tracks without ReplayGain</source>
        <translation>Pegel von Titeln ohne ReplayGain</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml"/>
        <source>Default output</source>
        <translation>Standardausgabe</translation>
    </message>
</context>
<context>
    <name>PlayerController</name>
    <message>
        <location filename="../PlayerController.qml" line="93"/>
        <source>No tracks found in the chosen folders</source>
        <translation>In den gewählten Ordnern wurden keine Titel gefunden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="320"/>
        <source>Cannot play %1, skipped</source>
        <translation>%1 kann nicht abgespielt werden, übersprungen</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="324"/>
        <source>None of the tracks can be played</source>
        <translation>Keiner der Titel kann abgespielt werden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="365"/>
        <source>The list is empty, nothing to save</source>
        <translation>Die Liste ist leer, es gibt nichts zu speichern</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="370"/>
        <source>Give a file name for the play list</source>
        <translation>Bitte einen Dateinamen für die Wiedergabeliste angeben</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="376"/>
        <source>Could not save the play list to %1</source>
        <translation>Die Wiedergabeliste konnte nicht unter %1 gespeichert werden</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="381"/>
        <source>Saved %n track(s) to %1</source>
        <translation>
            <numerusform>%n Titel unter %1 gespeichert</numerusform>
            <numerusform>%n Titel unter %1 gespeichert</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="388"/>
        <source>Cannot read the play list %1</source>
        <translation>Die Wiedergabeliste %1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="392"/>
        <source>The play list %1 holds no tracks</source>
        <translation>Die Wiedergabeliste %1 enthält keine Titel</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="402"/>
        <source>Loaded %n track(s) from %1</source>
        <translation>
            <numerusform>%n Titel aus %1 geladen</numerusform>
            <numerusform>%n Titel aus %1 geladen</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>%1 is already in the list</source>
        <translation>%1 ist schon in der Liste</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>Not a playable audio file</source>
        <translation>Keine abspielbare Audiodatei</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>The file is not there</source>
        <translation>Die Datei ist nicht vorhanden</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml"/>
        <source>%n file(s) or folder(s) with names in another encoding were left out</source>
        <translation>
            <numerusform>%n Datei oder Ordner mit einem Namen in einer anderen Kodierung wurde ausgelassen</numerusform>
            <numerusform>%n Dateien oder Ordner mit Namen in einer anderen Kodierung wurden ausgelassen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml"/>
        <source>(%n not found)</source>
        <translation>
            <numerusform>(%n nicht gefunden)</numerusform>
            <numerusform>(%n nicht gefunden)</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>Cannot open %1: it is no folder, audio file or play list</source>
        <translation>%1 lässt sich nicht öffnen: weder Ordner noch Audiodatei noch Wiedergabeliste</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>%1 is gone: playing through the default output</source>
        <translation>%1 ist nicht mehr da: Wiedergabe über die Standardausgabe</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>No sound output: paused until it is back</source>
        <translation>Keine Tonausgabe: angehalten, bis sie wieder da ist</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>The sound output is back</source>
        <translation>Die Tonausgabe ist wieder da</translation>
    </message>
    <message>
        <source>The saved list was damaged and has been put aside. Reload the folders to list them again.</source>
        <translation>Die gespeicherte Liste war beschädigt und wurde beiseitegelegt. Lesen Sie die Ordner neu ein („Ordner neu einlesen“), um sie wieder aufzulisten.</translation>
    </message>
    <message>
        <source>The saved list comes from a newer version and has been put aside. Reload the folders to list them again.</source>
        <translation>Die gespeicherte Liste stammt aus einer neueren Version und wurde beiseitegelegt. Lesen Sie die Ordner neu ein („Ordner neu einlesen“), um sie wieder aufzulisten.</translation>
    </message>
    <message>
        <source>The list cannot be saved in the data folder; it lasts until the player closes.</source>
        <translation>Die Liste kann im Datenordner nicht gespeichert werden; sie bleibt nur, bis der Player geschlossen wird.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml"/>
        <source>Cannot save the play list as &quot;%1&quot;: that names no file</source>
        <translation>Die Wiedergabeliste kann nicht als „%1“ gespeichert werden: das nennt keine Datei</translation>
    </message>
</context>
<context>
    <name>SaveListDialog</name>
    <message>
        <location filename="../SaveListDialog.qml" line="12"/>
        <source>Save play list</source>
        <translation>Wiedergabeliste speichern</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml" line="19"/>
        <source>File name (full path):</source>
        <translation>Dateiname (vollständiger Pfad):</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml"/>
        <source>playlist</source>
        <translation>Wiedergabeliste</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml"/>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml"/>
        <source>Play lists (*.m3u *.m3u8)</source>
        <translation>Wiedergabelisten (*.m3u *.m3u8)</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml"/>
        <source>Replace the play list?</source>
        <translation>Wiedergabeliste ersetzen?</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml"/>
        <source>%1 is there already. Replace it with the list?</source>
        <translation>%1 gibt es schon. Durch die Liste ersetzen?</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml"/>
        <source>Cannot save the play list as &quot;%1&quot;: that names no file</source>
        <translation>Die Wiedergabeliste kann nicht als „%1“ gespeichert werden: das nennt keine Datei</translation>
    </message>
    <message>
        <location filename="../SaveListDialog.qml"/>
        <source>Cannot save the play list as %1: it is a folder</source>
        <translation>Die Wiedergabeliste kann nicht als %1 gespeichert werden: das ist ein Ordner</translation>
    </message>
</context>
<context>
    <name>SearchDialog</name>
    <message>
        <location filename="../SearchDialog.qml" line="14"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location filename="../SearchDialog.qml" line="32"/>
        <source>Search is not available</source>
        <translation>Die Suche ist nicht verfügbar</translation>
    </message>
</context>
<context>
    <name>SearchPane</name>
    <message>
        <location filename="../SearchPane.qml" line="43"/>
        <source>Name contains…</source>
        <translation>Name enthält …</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="49"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="55"/>
        <source>In %1</source>
        <translation>In %1</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="73"/>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml" line="74"/>
        <source>Add to list</source>
        <translation>Zur Liste hinzufügen</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml"/>
        <source>Title, artist, album or file name</source>
        <translation>Titel, Interpret, Album oder Dateiname</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml"/>
        <source>In the list</source>
        <translation>In der Liste</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml"/>
        <source>Other files in the chosen folders</source>
        <translation>Weitere Dateien in den gewählten Ordnern</translation>
    </message>
    <message>
        <location filename="../SearchPane.qml"/>
        <source>No matches</source>
        <translation>Keine Treffer</translation>
    </message>
</context>
<context>
    <name>TrackList</name>
    <message>
        <source>Play next</source>
        <translation>Als Nächstes spielen</translation>
    </message>
    <message>
        <source>Remove from list</source>
        <translation>Aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <location filename="../TrackList.qml" line="56"/>
        <source>No tracks yet. Choose a music folder (Ctrl+O) or open a play list.</source>
        <translation>Noch keine Titel. Wähle einen Musikordner (Strg+O) oder öffne eine Wiedergabeliste.</translation>
    </message>
</context>
<context>
    <name>TransportBar</name>
    <message>
        <location filename="../TransportBar.qml" line="26"/>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="44"/>
        <location filename="../TransportBar.qml" line="45"/>
        <source>Shuffle</source>
        <translation>Zufallswiedergabe</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="53"/>
        <location filename="../TransportBar.qml" line="54"/>
        <source>Previous</source>
        <translation>Vorheriger Titel</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="64"/>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="64"/>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="71"/>
        <location filename="../TransportBar.qml" line="72"/>
        <source>Next</source>
        <translation>Nächster Titel</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="81"/>
        <source>Repeat one</source>
        <translation>Titel wiederholen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="82"/>
        <source>Repeat all</source>
        <translation>Alle wiederholen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="82"/>
        <source>Repeat off</source>
        <translation>Keine Wiederholung</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="91"/>
        <location filename="../TransportBar.qml" line="99"/>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
</context>
<context>
    <name>cover</name>
    <message>
        <location filename="../cover.qml" line="49"/>
        <source>Vindrel</source>
        <translation>Vindrel</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location filename="../main.qml" line="45"/>
        <source>playlist</source>
        <translation>wiedergabeliste</translation>
    </message>
    <message>
        <location filename="../main.qml" line="67"/>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <location filename="../main.qml" line="68"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message numerus="yes">
        <location filename="../main.qml" line="71"/>
        <source>%Ln track(s)</source>
        <translation>
            <numerusform>%Ln Titel</numerusform>
            <numerusform>%Ln Titel</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../main.qml"/>
        <source>Collecting… %Ln track(s)</source>
        <translation>
            <numerusform>Sammle … %Ln Titel</numerusform>
            <numerusform>Sammle … %Ln Titel</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../main.qml" line="80"/>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <location filename="../main.qml" line="84"/>
        <source>Choose folders…</source>
        <translation>Ordner wählen …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="85"/>
        <source>Reload folders</source>
        <translation>Ordner neu einlesen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="86"/>
        <source>Open play list…</source>
        <translation>Wiedergabeliste öffnen …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="87"/>
        <source>Save play list…</source>
        <translation>Wiedergabeliste speichern …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="90"/>
        <source>Share current track</source>
        <translation>Aktuellen Titel teilen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="95"/>
        <source>Share log</source>
        <translation>Protokoll teilen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="100"/>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <location filename="../main.qml" line="210"/>
        <source>Added %1</source>
        <translation>%1 hinzugefügt</translation>
    </message>
    <message>
        <location filename="../main.qml" line="218"/>
        <source>About Vindrel</source>
        <translation>Über Vindrel</translation>
    </message>
    <message>
        <location filename="../main.qml" line="220"/>
        <source>A folder-based audio player.
Built on %1.</source>
        <translation>Ein ordnerbasierter Audioplayer.
Erstellt am %1.</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>%1 is already in the list</source>
        <translation>%1 ist schon in der Liste</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Playback settings…</source>
        <translation>Wiedergabe-Einstellungen …</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Keyboard shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Play or pause</source>
        <translation>Abspielen oder anhalten</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Back or ahead 5 seconds</source>
        <translation>5 Sekunden zurück oder vor</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Louder or softer</source>
        <translation>Lauter oder leiser</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Next or previous track</source>
        <translation>Nächster oder vorheriger Titel</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Choose folders</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Save play list</source>
        <translation>Wiedergabeliste speichern</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Media keys</source>
        <translation>Medientasten</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Play, pause, stop, next, previous</source>
        <translation>Abspielen, Pause, Stopp, nächster, vorheriger</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>This list</source>
        <translation>Diese Liste</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>Next control; Space or Enter presses a button</source>
        <translation>Nächstes Bedienelement; Leertaste oder Eingabetaste drückt eine Schaltfläche</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>In the list or the search: choose a row, play it</source>
        <translation>In der Liste oder der Suche: Zeile wählen, abspielen</translation>
    </message>
    <message>
        <location filename="../main.qml"/>
        <source>The chosen row&apos;s menu</source>
        <translation>Das Menü der gewählten Zeile</translation>
    </message>
</context>
</TS>
