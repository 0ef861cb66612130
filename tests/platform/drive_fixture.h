#pragma once
// A temp tree mounted as drives: C: is <tmp>/c, A: is <tmp>/a; the current location is C:\.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/drives.h"
#include "tests/support/temp_dir.h"

class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.makeDir("c");
        tmp.makeDir("a");
        dos::configureDrives("C=c,A=a", tmp.path());
    }

    // The host path a DOS name must come out as, from a path relative to the temp dir.
    std::filesystem::path host(const std::filesystem::path& relative) const {
        return std::filesystem::canonical(tmp.path()) / relative;
    }

    TempDir tmp;
};
