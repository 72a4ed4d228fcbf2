// Creating the folders above a file the application keeps for itself.
#pragma once

#include <filesystem>

namespace korvane {

// Creates every missing folder above `file`, private to the user (0700).
// False when one could not be made.
bool makeFoldersAbove(const std::filesystem::path& file);

}  // namespace korvane
