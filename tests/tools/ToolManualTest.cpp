// veskdba --version.
#include "ToolRunner.h"

namespace {

class ToolManualTest : public ToolTest {};

TEST_F(ToolManualTest, VersionIsTheProjectsForToolAndLibrary) {
    const ToolResult result = Run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "veskdba " VESKDBA_PROJECT_VERSION "\nVeskDBAccess " VESKDBA_PROJECT_VERSION "\n");
}

}  // namespace
