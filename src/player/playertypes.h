#pragma once

// Registers the player's C++ types for the scene documents in "app.lib 1.0": the collectors,
// the library feed, the list model, the play queue and its player. The scene bridge calls it at
// start; a program that loads the player's documents without the bridge (a benchmark) calls it too.
void registerPlayerTypes();
