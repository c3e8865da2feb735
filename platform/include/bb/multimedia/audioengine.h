#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
typedef struct _GstDevice GstDevice;
typedef struct _GstDeviceMonitor GstDeviceMonitor;

namespace bb::multimedia {

struct AudioEngineShared;
struct AudioEngineDeviceWatch;

// Plays one audio source at a time through a GStreamer playbin, and moves on to the next
// source without a gap when it was given one (nextSource) before the current one ends.
// Its face follows the scene language's media player (source, position, duration, seekable,
// volume, playbackState, mediaStatus, errorOccurred, metaData), so a scene can swap one for the
// other. Every property changes and every signal fires on the thread that owns the engine;
// GStreamer's threads only hand messages over.
//
// The output is the system's default sound output (a real-time sink that discards the sound
// when there is no sound device), or the output device chosen from outputDevices, or, above
// both, the GStreamer bin described in the environment variable VINDREL_AUDIO_SINK.
// Registered as AudioEngine in "bb.multimedia" 1.0.
class AudioEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QUrl nextSource READ nextSource WRITE setNextSource NOTIFY nextSourceChanged)
    Q_PROPERTY(qint64 position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool seekable READ isSeekable NOTIFY seekableChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(PlaybackState playbackState READ playbackState NOTIFY playbackStateChanged)
    Q_PROPERTY(MediaStatus mediaStatus READ mediaStatus NOTIFY mediaStatusChanged)
    Q_PROPERTY(Error error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorChanged)
    Q_PROPERTY(QVariantMap metaData READ metaData NOTIFY metaDataChanged)
    Q_PROPERTY(QVariantMap trackDetails READ trackDetails NOTIFY trackDetailsChanged)
    Q_PROPERTY(QString output READ output NOTIFY outputChanged)
    Q_PROPERTY(bool outputAvailable READ isOutputAvailable NOTIFY outputAvailableChanged)
    Q_PROPERTY(QVariantList outputDevices READ outputDevices NOTIFY outputDevicesChanged)
    Q_PROPERTY(QString outputDevice READ outputDevice WRITE setOutputDevice NOTIFY outputDeviceChanged)
    Q_PROPERTY(ReplayGainMode replayGainMode READ replayGainMode WRITE setReplayGainMode NOTIFY
                   replayGainModeChanged)
    Q_PROPERTY(double replayGainPreamp READ replayGainPreamp WRITE setReplayGainPreamp NOTIFY
                   replayGainPreampChanged)
    Q_PROPERTY(double replayGainFallback READ replayGainFallback WRITE setReplayGainFallback NOTIFY
                   replayGainFallbackChanged)
    Q_PROPERTY(
        QObject* loudnessSource READ loudnessSource WRITE setLoudnessSource NOTIFY loudnessSourceChanged)
public:
    enum PlaybackState { StoppedState, PlayingState, PausedState };
    Q_ENUM(PlaybackState)
    enum MediaStatus { NoMedia, LoadingMedia, LoadedMedia, EndOfMedia, InvalidMedia };
    Q_ENUM(MediaStatus)
    enum Error { NoError, ResourceError, FormatError, AccessDeniedError };
    Q_ENUM(Error)
    enum ReplayGainMode { ReplayGainOff, ReplayGainTrack, ReplayGainAlbum };
    Q_ENUM(ReplayGainMode)

    explicit AudioEngine(QObject* parent = nullptr);
    ~AudioEngine() override;

    QUrl source() const { return m_source; }
    // Replaces what plays: stops, gives up a next source already taken, loads the new one.
    // nextSource stays as it is; setting it first is safest, since loading a short source may
    // read it to its end.
    void setSource(const QUrl& source);
    QUrl nextSource() const;
    // The source to join without a gap once the current one ends; empty for none. May change
    // until the current source is about to end; after that the handed-over one plays, and
    // nextSourceTaken() asks for the one after it (setting it, even to empty, answers).
    void setNextSource(const QUrl& next);

    // The play order changed: next is to follow the current source, even where another one
    // was taken already. That one is given up; which, in the last seconds of the current
    // source, means a reload at the current position (a short break in the sound).
    Q_INVOKABLE void changeNextSource(const QUrl& next);

    qint64 position() const { return m_position; }
    // Seeks, in milliseconds, where the source is seekable.
    void setPosition(qint64 position);
    qint64 duration() const { return m_duration; }
    bool isSeekable() const { return m_seekable; }
    double volume() const { return m_volume; }
    // Linear, from 0 to 1.
    void setVolume(double volume);
    PlaybackState playbackState() const { return m_state; }
    MediaStatus mediaStatus() const { return m_status; }
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // "title", "artist", "album", "albumArtist", "trackNumber", "genre" where the source has
    // them, and "coverArtImage" (a QImage) for an embedded picture, with "coverArtData" (a
    // QByteArray) holding that picture's bytes as they are in the file.
    QVariantMap metaData() const { return m_metaData; }
    // What the current track is, as heard: "format" (a short name: "FLAC", "MP3", "Ogg Vorbis",
    // "Opus", "WAV" ..., GStreamer's description of a codec it has no short name for), "codec"
    // (GStreamer's description), "lossless", "sampleRate" (Hz) and "channels" of the decoded
    // stream, "bitDepth" for a lossless one, "bitrate" (bits/s; the tags' average or nominal
    // one, else the file's size over its length) for a lossy one, "year" and "genre" where the
    // tags have them, and the gain it plays at: "gainSource" ("track", "album" from its tags,
    // "measuredTrack", "measuredAlbum" from the loudness source, "none" for the fallback gain,
    // "off") with "gain" in dB unless off. Empty while nothing is loaded; filled as the stream
    // tells (tags may add to it while it plays), changing at a join with the sound.
    QVariantMap trackDetails() const { return m_trackDetails; }
    // What the sound goes to: "default", the chosen device's id, or the bin description in use;
    // "none" while the output is unavailable.
    QString output() const { return m_output; }
    // False from the moment the output fails under what plays (its sound server went away)
    // until it can be opened again. Meanwhile the engine holds what played, paused at its
    // position, and tries the output again every second; once it is back, it goes on where it
    // was, playing if it played or play() was called meanwhile.
    bool isOutputAvailable() const { return m_outputAvailable; }

    // The sound outputs there are, as maps {"id", "name"}: "default" (the system's default
    // output) first, then each audio output GStreamer's device monitor lists, as they come
    // and go.
    QVariantList outputDevices() const { return m_devices; }
    // The chosen output's id; "default" for the system's default output.
    QString outputDevice() const { return m_device; }
    // Sends the sound to one of outputDevices ("default" or empty for the default output);
    // what plays goes on at its position after a short break. An id that is not listed is
    // refused with a log line and the default output is used. VINDREL_AUDIO_SINK, where set,
    // stays the output whatever is chosen.
    void setOutputDevice(const QString& id);

    // ReplayGain: each track is played at the gain its tags give (track or album gain, the
    // album mode falling back to the track gain), plus the pre-amp, in dB; lowered where the
    // tagged peak would clip. Tracks without gain tags play at the fallback gain, in dB.
    ReplayGainMode replayGainMode() const;
    void setReplayGainMode(ReplayGainMode mode);
    double replayGainPreamp() const;
    void setReplayGainPreamp(double decibels);
    double replayGainFallback() const;
    void setReplayGainFallback(double decibels);
    // Where the gains of tracks without gain tags come from, measured: an object with an
    // invokable QVariantMap loudnessOf(QUrl) giving "trackGain", "albumGain" (dB) and
    // "trackPeak", "albumPeak" (linear), or an empty map. It is asked as a source is set,
    // queued next or changed; the engine then treats those gains as it treats tagged ones,
    // except that a gain in the track's own tags wins. Null (the default): none.
    QObject* loudnessSource() const;
    void setLoudnessSource(QObject* source);

public Q_SLOTS:
    void play();
    void pause();
    void stop();

Q_SIGNALS:
    void sourceChanged(const QUrl& source);
    void nextSourceChanged(const QUrl& next);
    void positionChanged(qint64 position);
    void durationChanged(qint64 duration);
    void seekableChanged(bool seekable);
    void volumeChanged(double volume);
    void playbackStateChanged(bb::multimedia::AudioEngine::PlaybackState state);
    void mediaStatusChanged(bb::multimedia::AudioEngine::MediaStatus status);
    void errorChanged();
    void errorOccurred(bb::multimedia::AudioEngine::Error error, const QString& errorString);
    void metaDataChanged();
    void trackDetailsChanged();
    void replayGainModeChanged(bb::multimedia::AudioEngine::ReplayGainMode mode);
    void replayGainPreampChanged(double decibels);
    void replayGainFallbackChanged(double decibels);
    void loudnessSourceChanged();
    void outputChanged(const QString& output);
    void outputDevicesChanged();
    void outputDeviceChanged(const QString& id);
    // The chosen output device went away (unplugged, or its sink failed): the sound goes to
    // the default output now, and what played plays on.
    void outputDeviceLost(const QString& name);
    // The output failed under what plays: the engine pauses and waits for it (see
    // outputAvailable). An output's failure is never reported as the source's error.
    void outputFailed(const QString& reason);
    void outputAvailableChanged(bool available);
    // The queued next source has been handed to the decoder (it sounds once advanced() comes):
    // time to set the source that follows it as nextSource.
    void nextSourceTaken(const QUrl& taken);
    // The queued next source now plays, joined without a gap; source has become it.
    void advanced(const QUrl& source);
    // The queued next source will not be joined: it does not decode (found out ahead of its
    // turn) or is missing when its turn comes. nextSource is empty again; set another one.
    void nextSourceFailed(const QUrl& next, const QString& reason);
    // A local source was decoded to its end (it ended, or the next one was joined to it): its
    // length in ms as its samples make it, which may differ from what its duration was while
    // it played (a VBR MP3 without a header stating its length is estimated from its bitrate).
    void lengthFound(const QUrl& source, qint64 ms);

private:
    friend struct AudioEngineShared;
    friend struct AudioEngineDeviceWatch;
    void handleMessage(GstMessage* message);
    void handleStreamStart(const QUrl& joined);
    void handleError(GstMessage* message);
    void handleTags(GstMessage* message);
    void setupPipeline();
    void setupReplayGain();
    void noteMeasured(const QUrl& source);
    void rememberSource(const QUrl& source);
    // Puts the volume element in front of the sink; the sink as it is without that element.
    GstElement* withVolume(GstElement* sink);
    void setState(PlaybackState state);
    void setStatus(MediaStatus status);
    void setErrorState(Error error, const QString& errorString);
    void clearMetaData();
    void refreshTrackDetails();
    void clearTrackDetails();
    QVariantMap describeDetails() const;
    qint64 averageBitrate() const;
    void pollPosition();
    void refreshDuration();
    void refreshSeekable();
    void applyPendingSeek();
    bool setPipelineState(int state);
    void halt(int state);
    void startOver();
    void load(const QUrl& source, qint64 position);
    void reloadAt(qint64 position, const QUrl& next, PlaybackState state);
    void startCheck(const QUrl& next);
    void refuseNext(const QUrl& next, const QString& reason);
    void setupDeviceMonitor();
    void refreshDevices();
    // The listed device with this id, referenced (unref it), or null.
    GstDevice* findDevice(const QString& id) const;
    // Puts the sink in playbin's place, going on with what played at its position, in state.
    void useSink(GstElement* sink, const QString& output, PlaybackState state);
    void loseDevice();
    void loseOutput(const QString& reason);
    void retryOutput();
    // Whether the default output opens and is a real one now, not the stand-in that discards
    // the sound where there is no sound device; remembered in m_defaultReal when it is.
    bool probeDefaultOutput();

    std::shared_ptr<AudioEngineShared> m_shared;
    std::shared_ptr<AudioEngineDeviceWatch> m_deviceWatch;
    GstDeviceMonitor* m_monitor = nullptr;
    QVariantList m_devices;
    QString m_device;
    QString m_deviceName;
    QPointer<QObject> m_loudnessSource;
    // VINDREL_AUDIO_SINK is the output, whatever device is chosen.
    bool m_sinkOverridden = false;
    GstElement* m_playbin = nullptr;
    GstElement* m_sink = nullptr;
    GstElement* m_volumeElement = nullptr; // in m_sink's bin
    QTimer m_positionTimer;
    QTimer m_outputRetry;
    QThreadPool m_checks;
    QUrl m_source;
    QString m_output;
    QVariantMap m_metaData;
    QVariantMap m_trackDetails;
    QString m_errorString;
    qint64 m_position = 0;
    qint64 m_duration = -1;
    qint64 m_pendingSeek = -1;
    // Where the last play() started from in the loaded source; -1 once it moved another way.
    qint64 m_playedFrom = -1;
    double m_volume = 1.0;
    PlaybackState m_state = StoppedState;
    MediaStatus m_status = NoMedia;
    Error m_error = NoError;
    bool m_seekable = false;
    bool m_playWhenSought = false;
    bool m_outputAvailable = true;
    // Play once the output is back.
    bool m_resumeOnOutput = false;
    // The default output was a real one when last looked at: losing it is waited out, where a
    // machine without any sound device plays on to the discarding stand-in.
    bool m_defaultReal = false;
};

} // namespace bb::multimedia
