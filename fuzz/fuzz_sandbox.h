// What the fuzz targets share: a scratch folder of their own (the current
// directory while they run), a guard around one call of the code under test
// that turns its exit into a return (a refusal ends the process in the real
// program) and keeps its files inside the scratch folder, and the clean-up
// of whatever the call left there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Makes the scratch folder (in /dev/shm when it exists) the current directory.
void EnterScratchFolder();
// Deletes every file of the scratch folder.
void EmptyScratchFolder();
// Writes a file of the scratch folder.
void WriteScratchFile(const char* name, const void* data, size_t size);

// Runs body; returns the status it passed to exit, or -1 when it returned.
// While it runs, fopen refuses to create or change a file outside the
// scratch folder, and the streams it leaves open are closed afterwards.
int RunGuarded(void (*body)(void*), void* context);
