// Pure helpers for track lists: paths, names, times and play order. No state of their own.
.pragma library

var RepeatOff = 0
var RepeatOne = 1
var RepeatAll = 2

// The formats the player decodes.
var defaultEndings = [".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".wav"]

var coverNames = ["cover.jpg", "folder.jpg", "front.jpg", "cover.png", "folder.png", "front.png"]

// "/home/me/Music" -> ["home", "me", "Music"]; the bridge joins segments with "/".
function segments(path) {
    return String(path).split("/").filter(function (part) { return part.length > 0 })
}

function joinSegments(parts) {
    return "/" + parts.join("/")
}

function fileName(path) {
    var text = String(path)
    return text.substring(text.lastIndexOf("/") + 1)
}

function folderOf(path) {
    var text = String(path)
    var cut = text.lastIndexOf("/")
    return cut <= 0 ? "/" : text.substring(0, cut)
}

function hasScheme(path) {
    return /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(String(path))
}

// Removes "." and ".." steps from an absolute path.
function normalise(path) {
    var out = []
    var parts = segments(path)
    for (var i = 0; i < parts.length; ++i) {
        if (parts[i] === ".")
            continue
        if (parts[i] === "..")
            out.pop()
        else
            out.push(parts[i])
    }
    return joinSegments(out)
}

// Whether the normalised path is the folder or lies inside it.
function isWithin(path, folder) {
    return path === folder || path.indexOf(folder === "/" ? "/" : folder + "/") === 0
}

function toUrl(path) {
    if (hasScheme(path))
        return path
    return "file://" + String(path).split("/").map(encodeURIComponent).join("/")
}

// The path part of a file URL with its escapes decoded; taken as it stands where an escape
// is malformed ("100%.mp3"), which decodeURIComponent would throw on.
function decodedPath(text) {
    try {
        return decodeURIComponent(text)
    } catch (e) {
        return text
    }
}

// "file:///a/b%20c" -> "/a/b c"; anything that is no file URL -> "".
function pathFromUrl(url) {
    var text = String(url)
    return text.indexOf("file://") === 0 ? decodedPath(text.substring(7)) : ""
}

// The file that a save dialog's answer names, as an absolute path, or "" when it names none.
// The answer is a file URL or, as Qt 6.4's own dialog gives a typed name, a plain path: the
// dialog's folder, a slash and the text typed, which may itself be a name, a relative path or
// a full path.
function chosenPath(answer, folder) {
    var text = String(answer)
    var path = text
    if (text.indexOf("file://") === 0) {
        path = pathFromUrl(text)
    } else if (!hasScheme(text)) {
        var base = normalise(folder)
        var typed = text.indexOf(base + "/") === 0 ? text.substring(base.length + 1) : text
        path = typed.charAt(0) === "/" ? typed : base + "/" + typed
    }
    if (path.charAt(0) !== "/" || /(\/|\/\.\.?)$/.test(path) || path.indexOf("\0") >= 0)
        return ""
    return normalise(path)
}

// A play list's file name with its ending: "favs" -> "favs.m3u"; "" where only an ending is
// left, which would make a hidden file nobody named.
function withListEnding(path) {
    var name = fileName(path)
    var stem = name.replace(/\.m3u8?$/i, "")
    if (stem.length === 0)
        return ""
    return name === stem ? path + ".m3u" : path
}

// Whether the item is a button of any kind (push, tool, round, check and radio buttons, menu
// items, list delegates): what Space and Enter press when it has the keyboard focus. A row of
// the track list is not: the list takes its keys.
function isButton(item) {
    return !!item && item.autoRepeat !== undefined && item.checkable !== undefined && typeof item.toggle === "function"
            && item.listRow !== true
}

// Presses a button as a click does: a checkable one changes its state first, but the checked
// one of an exclusive group stays checked.
function press(button) {
    if (button.checkable && !(button.checked && button.autoExclusive))
        button.toggle()
    button.clicked()
}

var buildMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

// The compiler's build date ("Dec 16 2026", a day below 10 padded with a blank) as a Date, or
// null when the text has another form.
function parseBuildDate(text) {
    var match = /^([A-Z][a-z]{2}) +([0-9]{1,2}) ([0-9]{4})$/.exec(String(text).trim())
    var month = match ? buildMonths.indexOf(match[1]) : -1
    if (month < 0)
        return null
    return new Date(Number(match[3]), month, Number(match[2]))
}

// A language's long date format without the weekday ("dddd, d. MMMM yyyy" -> "d. MMMM yyyy").
function dateFormatWithoutWeekday(format) {
    var text = String(format).replace(/dddd[,.]?\s*/, "").trim()
    return text.length > 0 ? text : String(format)
}

function formatTime(ms) {
    var total = Math.max(0, Math.floor((ms || 0) / 1000))
    var hours = Math.floor(total / 3600)
    var minutes = Math.floor((total % 3600) / 60)
    var seconds = total % 60
    var mmss = (hours > 0 && minutes < 10 ? "0" : "") + minutes + ":" + (seconds < 10 ? "0" : "") + seconds
    return hours > 0 ? hours + ":" + mmss : mmss
}

// One row of the track model; every row has every role with the same type.
function makeRow(path, name, meta) {
    meta = meta || {}
    return {
        path: String(path), name: String(name || fileName(path)),
            title: meta.title !== undefined ? String(meta.title) : "",
            artist: meta.artist !== undefined ? String(meta.artist) : "",
            album: meta.album !== undefined ? String(meta.album) : "",
            trackNumber: Number(meta.track) > 0 ? Number(meta.track) : 0, resolved: !!meta.resolved,
            // How long the track lasts (ms); 0 until its tags tell.
            duration: Number(meta.duration) > 0 ? Number(meta.duration) : 0,
            // Why the file could not be played, once it failed; kept for this run only.
            failure: ""
    }
}

// Text folded for matching: lower case, accents dropped ("Wïnter" -> "winter").
function fold(text) {
    return String(text).normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase()
}

// The words of a query, folded; empty for a blank query.
function queryWords(text) {
    return fold(text).split(/\s+/).filter(function (w) { return w.length > 0 })
}

// What a row is found by: its title, artist, album and file name, folded.
function searchText(row) {
    return fold([row.title, row.artist, row.album, row.name].join("\n"))
}

function displayTitle(row) {
    if (!row)
        return ""
    return row.title && String(row.title).trim().length > 0 ? row.title : row.name
}

// A shuffled copy of 0..count-1 with `first` at its head (Fisher-Yates).
function shuffledOrder(count, first) {
    var order = new Array(count)
    for (var i = 0; i < count; ++i)
        order[i] = i
    for (var j = count - 1; j > 0; --j) {
        var k = Math.floor(Math.random() * (j + 1))
        var swap = order[j]; order[j] = order[k]; order[k] = swap
    }
    if (first >= 0 && first < count) {
        var at = order.indexOf(first)
        order[at] = order[0]
        order[0] = first
    }
    return order
}

// Picks the folder picture from a listing of the track's folder, in the order of coverNames.
function pickCover(entries) {
    var byName = {}
    for (var i = 0; i < entries.length; ++i) {
        if (entries[i].type === "file")
            byName[String(entries[i].name).toLowerCase()] = entries[i].path
    }
    for (var j = 0; j < coverNames.length; ++j) {
        if (byName[coverNames[j]] !== undefined)
            return byName[coverNames[j]]
    }
    return ""
}

// How an earlier version kept the list in the settings store (the player takes such a list over
// once): compact JSON, [path, name, title, artist, album, track, resolved] a row.
function packRows(rows) {
    return JSON.stringify(rows.map(function (r) {
        return [r.path, r.name, r.title, r.artist, r.album, r.trackNumber, r.resolved ? 1 : 0]
    }))
}

// The user's home folder, told from the sandbox's own path (the sandbox lives under it) or,
// failing that, the only folder under /home.
function guessHome(sandboxPath, homeEntries) {
    var match = /^(\/home\/[^\/]+|\/root)(\/|$)/.exec(String(sandboxPath))
    if (match)
        return match[1]
    var dirs = (homeEntries || []).filter(function (e) { return e.type === "dir" })
    if (dirs.length === 1)
        return dirs[0].path
    return "/home"
}

// Where the row at `index` stands after the row at `from` moved to `to` (-1 stays -1).
function indexAfterMove(index, from, to) {
    if (index < 0)
        return index
    if (index === from)
        return to
    if (from < index && index <= to)
        return index - 1
    if (to <= index && index < from)
        return index + 1
    return index
}

// Where the row at `index` stands after the row at `removed` went; -1 for that row itself.
function indexAfterRemove(index, removed) {
    if (index < 0 || index === removed)
        return -1
    return index > removed ? index - 1 : index
}
