// Flux adapters on this machine: the ttys of USB CDC-ACM devices whose USB
// vendor and product are the adapter's, as sysfs tells them. Finding opens
// nothing: no other tty is ever opened or sent a byte. A character device
// the user names is an adapter only when it answers the identification.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fluxadapter/adapter_disk.h"
#include "platform/fluxadapter/adapter_protocol.h"

// The adapters' ttys ("/dev/ttyACM0"), in the order of their numbers.
std::vector<std::string> linux_findfluxadapters();
// Whether sysfs says the tty at path is an adapter's.
bool linux_isfluxadaptertty(const std::string& path);
// Opens the tty and asks it to identify itself, then lets it go: 0 when it
// answers as an adapter, else an errno and *cause. Nothing is sent after an
// identification that fails.
int linux_identifyfluxadapter(const std::string& path, AdapterInfo* info, std::string* cause);
// The drive on unit 0 or 1 of the adapter at path, its tty open and held
// (not yet identified: AdapterDisk::open does that). Null with *error and
// *cause when the tty cannot be opened.
std::unique_ptr<AdapterDisk> linux_openfluxdisk(const std::string& path, unsigned unit, int* error, std::string* cause);

class CheckedDrive;
// The drive check of a character device: the tty of a flux adapter (found by
// its USB ids, or answering the identification when the user named it) is
// taken as the adapter's drive 0, a tty that does not answer as one is
// refused. Sets the kind, the name it reports and, when refused, the
// refusal; false (and nothing set) for what is no tty at all.
bool linux_checkfluxadapter(CheckedDrive& target);
