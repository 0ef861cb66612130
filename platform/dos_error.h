#pragma once
// Numbered errors of the file, directory and console operations. Callers never see return codes:
// a failure abandons the step and travels to the armed error trap as a DosError.
#include <stdexcept>
#include <string>
#include <string_view>

namespace dos {

enum ErrorNumber : int {
    kIllegalFunctionCall = 5,
    kBadFileNumber = 52,
    kFileNotFound = 53,
    kDeviceIoError = 57,
    kDiskFull = 61,
    kPathFileAccessError = 75,
    kPathNotFound = 76,
};

class DosError : public std::runtime_error {
public:
    explicit DosError(int number, const std::string& what = {})
        : std::runtime_error(what.empty() ? "error " + std::to_string(number) : what), number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};

// The one place where host errno values turn into numbered errors.
int errorNumberFromErrno(int err);
[[noreturn]] void raiseFromErrno(int err, const std::string& what);
// A failure said in words with the host's reason after it: "cannot be opened (Permission denied)".
std::string because(std::string_view what, int err);

}  // namespace dos
