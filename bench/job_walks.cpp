/*
 * Times a survey of a tree and the later comparison against that survey as one figure, after
 * pointing the drive mapping and the global run settings at the tree.
 */
#include "bench/job_walks.h"

#include <ctime>
#include <optional>
#include <stdexcept>

#include "bench/bench_support.h"
#include "common/run_settings.h"
#include "jobs/tree_findings.h"
#include "platform/drives.h"

namespace bench {

double twoWalksSeconds(const std::filesystem::path& root) {
    // For a root of /tmp/t/10 the parent /tmp/t becomes C:, so the settings below hold C:\10, C:
    // and 10.
    dos::configureDrives("C=" + root.parent_path().string(), root.parent_path());
    tallowcap::g_runSettings.rootPath = "C:\\" + root.filename().string();
    tallowcap::g_runSettings.rootDrive = "C:";
    tallowcap::g_runSettings.rootDir = root.filename().string();
    const std::optional<dos::HostName> folder = dos::locateFolder(tallowcap::g_runSettings.rootPath);
    if (!folder) throw std::runtime_error("cannot open " + root.string());
    // Taken after the drive setup and the folder lookup, so neither counts in the figure.
    const double start = threadCpuSeconds();
    const tallowcap::TreeSurvey survey = tallowcap::surveyTree(*folder);
    if (survey.refusal || !survey.leftOut.empty())
        throw std::runtime_error("the first walk found something in " + root.string());
    if (tallowcap::treeChange(*folder, timespec{time(nullptr) + 3600, 0}, survey).name)
        throw std::runtime_error("the second walk found something in " + root.string());
    return threadCpuSeconds() - start;
}

}  // namespace bench
