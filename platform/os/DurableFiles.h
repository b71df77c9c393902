#pragma once
// What a settings store needs of the system to be rewritten safely while others may read or write it:
// the store opened exactly by its name, a lock file that keeps writers one at a time, new contents
// written through to the disk before they take the store's name, and the rights the process runs
// with. Failures leave the system's reason in errno (LastOSErrorText on every system).
#include <string>

namespace pck {

// Opens the file at path for reading, exactly that name (links followed). -1 on failure.
int OpenExactForReading(const std::string& path);
// Whether the open file is a regular file (not a folder, device, pipe or socket).
bool HandleIsRegularFile(int handle);
// Opens the lock file at path for reading and writing, creating it readable by its owner only when
// missing; a link at the name makes it fail. -1 on failure.
int OpenLockFile(const std::string& path);
// Waits until this process holds the exclusive lock on the open file; the lock ends when the handle
// is closed. False on failure.
bool LockExclusiveWaiting(int handle);
// Writes what the system holds of the open file through to the disk. False on failure.
bool FlushToDisk(int handle);
// Closes the handle; false when the system reports that the file's data could not be written.
bool CloseReporting(int handle);
// Makes the names in a folder (a rename just done) durable, as far as the system allows; quietly does
// nothing where it cannot.
void FlushFolder(const std::string& folder);
// Whether the process runs with the rights to change what all users share (root, an elevated
// administrator).
bool RunsAsAdministrator();

}  // namespace pck
