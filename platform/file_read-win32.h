// What the Windows files and their reading both ask of a name.
#pragma once

// Whether Windows takes the name for a device in any folder and with any
// extension (NUL, CON, COM1, ...), or the path is in the device namespace
// (\\.\COM12): such a name is never opened as a file.
bool file_names_device(const char *path);
