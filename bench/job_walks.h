#pragma once
// The two walks of a backup's tree (before the archiver and after it, jobs/tree_findings.cpp), as a
// job makes them, for the benchmarks that time them.
#include <filesystem>

namespace bench {

// Both walks of the tree at `root` (its parent taken as drive C:), in this thread's processor
// seconds. Nothing in the tree may be found (a refusal, a leave-out, a change): both then walk all
// of it; the second is given a time after every change in the tree.
double twoWalksSeconds(const std::filesystem::path& root);

}  // namespace bench
