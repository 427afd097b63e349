#include "app/mainform.h"

// Placeholder until the archive lands: the job is written against its header.
bool TFMainform::CreateDisk() { return false; }
