// Calls that go round common/screen_chain.h, through declarations written out by hand instead of
// the other folder's header: one into the job batch's hand-over, one into start-up's command line.
// Taken in with flow/'s objects the first must be refused, with jobs/'s the second.
#include <optional>
#include <string>

namespace dos {
struct FileIdentity {
    unsigned long device = 0;
    unsigned long inode = 0;
};
}  // namespace dos

namespace tallowcap {
enum class JobKind { Backup, Restore };
std::string runArchiver(JobKind kind, std::optional<dos::FileIdentity> root);
void parseCommandLine(const std::string& commandLine);
}  // namespace tallowcap

std::string plantedArchiverCall() { return tallowcap::runArchiver(tallowcap::JobKind::Backup, std::nullopt); }
void plantedCommandLineCall() { tallowcap::parseCommandLine("C:\\WC30 A 1440"); }
