#pragma once

namespace velk {

// Names the calling thread as the system shows it (top -H, /proc/<pid>/task/*/comm, a debugger),
// so that each of the process's threads can be told apart and measured. At most 15 characters
// are kept; elsewhere than on Linux nothing happens.
void nameThisThread(const char* name);

}  // namespace velk
