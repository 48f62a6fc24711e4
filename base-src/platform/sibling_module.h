#pragma once

// Opens the module `fileName` that lies in the folder of the shared library
// holding `anchor` (the address of something inside the caller's library), so
// that a library finds its modules wherever it was loaded from. Returns the
// handle, or null when the module is missing or cannot be loaded. Modules stay
// loaded until the process ends.
void* OpenSiblingModule(const void* anchor, const char* fileName);

// The named entry of an opened module, or null.
void* ModuleEntry(void* module, const char* name);
