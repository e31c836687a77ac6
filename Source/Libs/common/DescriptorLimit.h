#pragma once
// The desktop's usual soft limit of 1024 open descriptors is soon reached by a console with
// many devices, listeners and files; the hard limit is the one the system grants.

// Raises this process's soft limit of open descriptors to its hard limit and returns the limit
// now in force (-1 when it cannot be read).
long raiseDescriptorLimitToHard();
