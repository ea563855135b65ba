// The running program's own place in the file system.
#pragma once

#include <string>

namespace engine {

// The folder holding the running program's file, as an absolute path; empty where the system
// does not say (in a web page, say).
std::string ProgramFolder();

} // namespace engine
