#pragma once

#include <ctime>
#include <filesystem>

namespace velk {

// Creates a new, empty session file in `directory` for a run started at `start` (local time):
// "YYYYMMDD_HHMMSS.velk", or "_2", "_3", … when that name is taken. Each name is claimed with
// O_CREAT | O_EXCL, so two processes started in the same second always get two files. Throws
// std::system_error naming the directory when no file can be created there.
std::filesystem::path createSessionFile(const std::filesystem::path& directory,
                                        const std::tm& start);

}  // namespace velk
