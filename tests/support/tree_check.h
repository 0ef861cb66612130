#pragma once
// Looking at folders after a run: whether anything below one changed, and which scratch files the
// system left.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Every entry below a folder by its relative path: a folder as such, a symbolic link by where it
// points, a file by its mode, modification time and bytes. Two images are equal when nothing below
// the folder was written, made or removed.
std::map<std::string, std::string> treeImage(const std::filesystem::path& dir);

// The system's scratch files (TEMPWORK.BAT, TEMP.$$$, TEMP.@@@, TEST.TMP) at a folder's top, in every
// case in which they stand there, by their names as they are.
std::vector<std::string> scratchFilesIn(const std::filesystem::path& dir);

}  // namespace testsupport
