// Whether the desktop's own file dialogs are there is found on the PATH without starting a
// program.
#include "DesktopDialogs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(DesktopDialogs, AProgramIsFoundAsAnExecutableFileInAFolderOfThePath)
{
    testsupport::TempDir dir("desktop-dialogs");
    const auto withProgram = dir / "bin", withText = dir / "text", withFolder = dir / "folder", empty = dir / "empty";
    for (const auto& f : { withProgram, withText, withFolder / "zenity", empty })
        fs::create_directories(f);
    std::ofstream(withProgram / "zenity") << "#!/bin/sh\n";
    fs::permissions(withProgram / "zenity", fs::perms::owner_all);
    std::ofstream(withText / "zenity") << "not a program\n";
    fs::permissions(withText / "zenity", fs::perms::owner_read | fs::perms::owner_write);

    const struct
    {
        std::string path;
        bool found;
    } cases[] = {
        { withProgram.string(), true },
        { empty.string() + ":" + withProgram.string(), true },
        { withText.string(), false },                              // a file that is not executable
        { withFolder.string(), false },                            // a folder of that name
        { (dir / "missing").string() + ":" + empty.string(), false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(programOnPath("zenity", c.path.c_str()), c.found) << c.path;
    EXPECT_FALSE(programOnPath("zenity", nullptr));
}
