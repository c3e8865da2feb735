#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

// Sound output devices that tests add and take away: a GStreamer device provider of audio
// outputs, registered in the test process, whose devices make their sinks from a bin
// description (a capture sink, for instance). The engine's device monitor lists them beside
// the real ones.
namespace TestOutputs {

// Registers the provider, once per process. Call it before making an engine: a device
// monitor looks for providers as it is made.
bool install();

// Adds an output with this shown name whose sink is built from the description; an output
// of that name there already is replaced. Engines that watch the devices hear of it.
void add(const QString& name, const QByteArray& sinkDescription);
// Takes the output away, as an unplugged device; false when there is none of that name.
bool remove(const QString& name);
void removeAll();
// Makes the sink the output made last report an error, as a device gone from under it
// would; false when it has made none.
bool fail(const QString& name);

// The id listed for the output of that shown name in an engine's list of outputs ({id, name}
// maps); empty when none has that name.
QString idNamed(const QVariantList& outputs, const QString& name);

} // namespace TestOutputs
