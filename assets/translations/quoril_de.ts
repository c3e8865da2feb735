<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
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
    <name>NowPlayingPanel</name>
    <message>
        <location filename="../NowPlayingPanel.qml" line="72"/>
        <source>Nothing playing</source>
        <translation>Keine Wiedergabe</translation>
    </message>
</context>
<context>
    <name>PlaybackSettingsDialog</name>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="15"/>
        <source>Playback settings</source>
        <translation>Wiedergabe-Einstellungen</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="38"/>
        <source>ReplayGain</source>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="45"/>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="46"/>
        <source>Track</source>
        <translation>Titel</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="47"/>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="64"/>
        <source>Pre-amp: %1</source>
        <translation>Vorverstärkung: %1</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="78"/>
        <source>Pre-amp</source>
        <translation>Vorverstärkung</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="84"/>
        <source>Tracks without ReplayGain: %1</source>
        <translation>Titel ohne ReplayGain: %1</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="98"/>
        <source>Gain of tracks without ReplayGain</source>
        <translation>Pegel von Titeln ohne ReplayGain</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="103"/>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <location filename="../PlaybackSettingsDialog.qml" line="117"/>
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
</context>
<context>
    <name>PlayerController</name>
    <message>
        <location filename="../PlayerController.qml" line="292"/>
        <source>No tracks found in the chosen folders</source>
        <translation>In den gewählten Ordnern wurden keine Titel gefunden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="941"/>
        <location filename="../PlayerController.qml" line="1031"/>
        <source>Cannot play %1, skipped</source>
        <translation>%1 kann nicht abgespielt werden, übersprungen</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="959"/>
        <source>The folder %1 was not found</source>
        <translation>Der Ordner %1 wurde nicht gefunden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="961"/>
        <source>%1 was not found</source>
        <translation>%1 wurde nicht gefunden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1037"/>
        <source>None of the tracks can be played</source>
        <translation>Keiner der Titel kann abgespielt werden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1099"/>
        <source>The list is empty, nothing to save</source>
        <translation>Die Liste ist leer, es gibt nichts zu speichern</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1104"/>
        <source>Give a file name for the play list</source>
        <translation>Bitte einen Dateinamen für die Wiedergabeliste angeben</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1115"/>
        <source>Could not save the play list to %1</source>
        <translation>Die Wiedergabeliste konnte nicht unter %1 gespeichert werden</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="1120"/>
        <source>Saved %n track(s) to %1</source>
        <translation>
            <numerusform>%n Titel unter %1 gespeichert</numerusform>
            <numerusform>%n Titel unter %1 gespeichert</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1152"/>
        <source>Cannot read the play list %1</source>
        <translation>Die Wiedergabeliste %1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1156"/>
        <source>The play list %1 holds no tracks</source>
        <translation>Die Wiedergabeliste %1 enthält keine Titel</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="1167"/>
        <source>Loaded %n track(s) from %1</source>
        <translation>
            <numerusform>%n Titel aus %1 geladen</numerusform>
            <numerusform>%n Titel aus %1 geladen</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="120"/>
        <source>%1 is already in the list</source>
        <translation>%1 ist schon in der Liste</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="940"/>
        <location filename="../PlayerController.qml" line="1497"/>
        <source>Not a playable audio file</source>
        <translation>Keine abspielbare Audiodatei</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="962"/>
        <location filename="../PlayerController.qml" line="1142"/>
        <source>The file is not there</source>
        <translation>Die Datei ist nicht vorhanden</translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="305"/>
        <source>%n file(s) or folder(s) with names in another encoding were left out</source>
        <translation>
            <numerusform>%n Datei oder Ordner mit einem Namen in einer anderen Kodierung wurde ausgelassen</numerusform>
            <numerusform>%n Dateien oder Ordner mit Namen in einer anderen Kodierung wurden ausgelassen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../PlayerController.qml" line="1168"/>
        <source>(%n not found)</source>
        <translation>
            <numerusform>(%n nicht gefunden)</numerusform>
            <numerusform>(%n nicht gefunden)</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1219"/>
        <source>Cannot open %1: it is no folder, audio file or play list</source>
        <translation>%1 lässt sich nicht öffnen: weder Ordner noch Audiodatei noch Wiedergabeliste</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1354"/>
        <location filename="../PlayerController.qml" line="1410"/>
        <source>Could not save the list: no space left</source>
        <translation>Die Liste konnte nicht gespeichert werden: kein Platz mehr frei</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1355"/>
        <source>Could not save the list: the data folder cannot be written</source>
        <translation>Die Liste konnte nicht gespeichert werden: in den Datenordner kann nicht geschrieben werden</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1412"/>
        <source>Another player keeps the saved list: this one&apos;s list lasts until it closes.</source>
        <translation>Ein anderer Player verwaltet die gespeicherte Liste: die Liste dieses Players bleibt nur, bis er geschlossen wird.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1507"/>
        <source>%1 is gone: playing through the default output</source>
        <translation>%1 ist nicht mehr da: Wiedergabe über die Standardausgabe</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1504"/>
        <source>No sound output: paused until it is back</source>
        <translation>Keine Tonausgabe: angehalten, bis sie wieder da ist</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1505"/>
        <source>The sound output is back</source>
        <translation>Die Tonausgabe ist wieder da</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1373"/>
        <location filename="../PlayerController.qml" line="1403"/>
        <source>The saved list was damaged and has been put aside. Reload the folders to list them again.</source>
        <translation>Die gespeicherte Liste war beschädigt und wurde beiseitegelegt. Lesen Sie die Ordner neu ein („Ordner neu einlesen“), um sie wieder aufzulisten.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1404"/>
        <source>The saved list comes from a newer version and has been put aside. Reload the folders to list them again.</source>
        <translation>Die gespeicherte Liste stammt aus einer neueren Version und wurde beiseitegelegt. Lesen Sie die Ordner neu ein („Ordner neu einlesen“), um sie wieder aufzulisten.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1374"/>
        <location filename="../PlayerController.qml" line="1408"/>
        <source>The list cannot be saved in the data folder; it lasts until the player closes.</source>
        <translation>Die Liste kann im Datenordner nicht gespeichert werden; sie bleibt nur, bis der Player geschlossen wird.</translation>
    </message>
    <message>
        <location filename="../PlayerController.qml" line="1111"/>
        <source>Cannot save the play list as &quot;%1&quot;: that names no file</source>
        <translation>Die Wiedergabeliste kann nicht als „%1“ gespeichert werden: das nennt keine Datei</translation>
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
</context>
<context>
    <name>TrackList</name>
    <message>
        <location filename="../TrackList.qml" line="176"/>
        <source>Play next</source>
        <translation>Als Nächstes spielen</translation>
    </message>
    <message>
        <location filename="../TrackList.qml" line="183"/>
        <source>Remove from list</source>
        <translation>Aus der Liste entfernen</translation>
    </message>
    <message>
        <location filename="../TrackList.qml" line="189"/>
        <source>Share</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <location filename="../TrackList.qml" line="202"/>
        <source>No tracks yet. Choose a music folder (Ctrl+O) or open a play list.</source>
        <translation>Noch keine Titel. Wähle einen Musikordner (Strg+O) oder öffne eine Wiedergabeliste.</translation>
    </message>
</context>
<context>
    <name>TransportBar</name>
    <message>
        <location filename="../TransportBar.qml" line="30"/>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="50"/>
        <location filename="../TransportBar.qml" line="51"/>
        <source>Shuffle</source>
        <translation>Zufallswiedergabe</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="61"/>
        <location filename="../TransportBar.qml" line="62"/>
        <source>Previous</source>
        <translation>Vorheriger Titel</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="72"/>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="72"/>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="81"/>
        <location filename="../TransportBar.qml" line="82"/>
        <source>Next</source>
        <translation>Nächster Titel</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="93"/>
        <source>Repeat one</source>
        <translation>Titel wiederholen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="94"/>
        <source>Repeat all</source>
        <translation>Alle wiederholen</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="94"/>
        <source>Repeat off</source>
        <translation>Keine Wiederholung</translation>
    </message>
    <message>
        <location filename="../TransportBar.qml" line="103"/>
        <location filename="../TransportBar.qml" line="112"/>
        <source>Volume</source>
        <translation>Lautstärke</translation>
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
        <location filename="../main.qml" line="190"/>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location filename="../main.qml" line="113"/>
        <source>playlist</source>
        <translation>wiedergabeliste</translation>
    </message>
    <message>
        <location filename="../main.qml" line="137"/>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <location filename="../main.qml" line="142"/>
        <location filename="../main.qml" line="361"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message numerus="yes">
        <location filename="../main.qml" line="151"/>
        <source>%Ln track(s)</source>
        <translation>
            <numerusform>%Ln Titel</numerusform>
            <numerusform>%Ln Titel</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../main.qml" line="150"/>
        <source>Collecting… %Ln track(s)</source>
        <translation>
            <numerusform>Sammle … %Ln Titel</numerusform>
            <numerusform>Sammle … %Ln Titel</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../main.qml" line="162"/>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <location filename="../main.qml" line="167"/>
        <source>Choose folders…</source>
        <translation>Ordner wählen …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="168"/>
        <source>Reload folders</source>
        <translation>Ordner neu einlesen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="169"/>
        <source>Open play list…</source>
        <translation>Wiedergabeliste öffnen …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="170"/>
        <source>Save play list…</source>
        <translation>Wiedergabeliste speichern …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="173"/>
        <source>Share current track</source>
        <translation>Aktuellen Titel teilen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="178"/>
        <source>Share log</source>
        <translation>Protokoll teilen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="189"/>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <location filename="../main.qml" line="311"/>
        <source>Added %1</source>
        <translation>%1 hinzugefügt</translation>
    </message>
    <message>
        <location filename="../main.qml" line="330"/>
        <source>About Vindrel</source>
        <translation>Über Vindrel</translation>
    </message>
    <message>
        <location filename="../main.qml" line="334"/>
        <source>A folder-based audio player.
Built on %1.</source>
        <translation>Ein ordnerbasierter Audioplayer.
Erstellt am %1.</translation>
    </message>
    <message>
        <location filename="../main.qml" line="312"/>
        <source>%1 is already in the list</source>
        <translation>%1 ist schon in der Liste</translation>
    </message>
    <message>
        <location filename="../main.qml" line="185"/>
        <source>Playback settings…</source>
        <translation>Wiedergabe-Einstellungen …</translation>
    </message>
    <message>
        <location filename="../main.qml" line="188"/>
        <location filename="../main.qml" line="345"/>
        <source>Keyboard shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <location filename="../main.qml" line="354"/>
        <source>Play or pause</source>
        <translation>Abspielen oder anhalten</translation>
    </message>
    <message>
        <location filename="../main.qml" line="355"/>
        <source>Back or ahead 5 seconds</source>
        <translation>5 Sekunden zurück oder vor</translation>
    </message>
    <message>
        <location filename="../main.qml" line="356"/>
        <source>Louder or softer</source>
        <translation>Lauter oder leiser</translation>
    </message>
    <message>
        <location filename="../main.qml" line="360"/>
        <source>Next or previous track</source>
        <translation>Nächster oder vorheriger Titel</translation>
    </message>
    <message>
        <location filename="../main.qml" line="362"/>
        <source>Choose folders</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="363"/>
        <source>Save play list</source>
        <translation>Wiedergabeliste speichern</translation>
    </message>
    <message>
        <location filename="../main.qml" line="364"/>
        <source>Media keys</source>
        <translation>Medientasten</translation>
    </message>
    <message>
        <location filename="../main.qml" line="364"/>
        <source>Play, pause, stop, next, previous</source>
        <translation>Abspielen, Pause, Stopp, nächster, vorheriger</translation>
    </message>
    <message>
        <location filename="../main.qml" line="365"/>
        <source>This list</source>
        <translation>Diese Liste</translation>
    </message>
    <message>
        <location filename="../main.qml" line="357"/>
        <source>Next control; Space or Enter presses a button</source>
        <translation>Nächstes Bedienelement; Leertaste oder Eingabetaste drückt eine Schaltfläche</translation>
    </message>
    <message>
        <location filename="../main.qml" line="358"/>
        <source>In the list or the search: choose a row, play it</source>
        <translation>In der Liste oder der Suche: Zeile wählen, abspielen</translation>
    </message>
    <message>
        <location filename="../main.qml" line="359"/>
        <source>The chosen row&apos;s menu</source>
        <translation>Das Menü der gewählten Zeile</translation>
    </message>
</context>
</TS>
