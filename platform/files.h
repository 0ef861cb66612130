#pragma once
// File operations on DOS paths. Every file the system opens is kept in one table so that every end
// of the program, and a restart, can close them all.
#include <string>
#include <string_view>

namespace dos {

using FileNumber = int;

FileNumber openForAppend(std::string_view dosPath);  // created when missing, never truncated
void writeText(FileNumber file, std::string_view bytes);
void closeFile(FileNumber file);
void closeAllFiles();
int openFileCount();

// Creates (or empties) the file and closes it at once. Never follows a symbolic link at that name.
void createEmptyFile(std::string_view dosPath);
// Creates or replaces the file with exactly these bytes. Never follows a symbolic link at that name.
void writeWholeFile(std::string_view dosPath, std::string_view bytes);
// Opens for reading, reads the first line (without its line end), closes. 53 when missing.
std::string readFirstLine(std::string_view dosPath);
// 53 when missing.
void deleteFile(std::string_view dosPath);
bool fileExists(std::string_view dosPath);
// Removes a file or a symbolic link left at this name (the link itself, never its target); nothing
// when there is none. Scratch files are made fresh this way, so nothing is written or read through a
// link someone left there.
void removeIfPresent(std::string_view dosPath);

}  // namespace dos
