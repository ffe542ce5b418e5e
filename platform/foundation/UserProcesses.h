// This user's processes, found by the program they run, and asking one to end.
//
// A process runs a program when its executable (/proc/PID/exe) is that file, compared after
// resolving links; the command line and process name are never looked at, so a shell or an
// interpreter running a script of the same name is not taken for the program.
//
//   for (int pid : plat::processesOfThisUserRunning("/usr/bin/gedit")) plat::terminateProcess(pid);
#pragma once

#include <string>
#include <vector>

namespace plat {

// The process ids of this user's processes (real uid) running `executablePath` (absolute; links
// resolved), in increasing order, this process excluded. Empty for an empty, relative or missing
// path.
std::vector<int> processesOfThisUserRunning(const std::string& executablePath);

// Asks process `pid` to end with SIGTERM (never SIGKILL), through a process descriptor where the
// kernel has them, so that a reused id is not signalled. False when the process is gone, is not
// this user's, or `pid` is not positive.
bool terminateProcess(int pid);

} // namespace plat
