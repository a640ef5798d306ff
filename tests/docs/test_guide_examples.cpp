// Every page's worked example runs as written: its commands, in an empty
// directory with the built programs on PATH, NIMB_SRC the source tree and
// NIMB_BUILD the build tree (the sample generators), end with status 0 and
// print what the page shows.
#include <gtest/gtest.h>

#include <string>

#include "guide_check.h"
#include "support/program_runner.h"

namespace {

class PageExample : public testing::TestWithParam<std::string> {};

TEST_P(PageExample, RunsAsWritten) {
    const std::string program = GetParam();
    guide::example example;
    ASSERT_TRUE(guide::page_example(guide::read_text(guide::page_path(program)), &example))
        << "no ```sh block under \"## Example\"";

    progrun::workspace w = progrun::make_workspace("guide_example");
    std::string path;
    for (const std::string& name : guide::built_programs()) path += guide::program_binary(name).parent_path().string() + ":";
    path += "/usr/bin:/bin";
    const auto env = progrun::environment(w, {{"NIMB_CONFIG", std::nullopt},
                                              {"NIMB_LOG", std::nullopt},
                                              {"NIMB_TEMP", std::nullopt},
                                              {"PATH", path},
                                              {"NIMB_SRC", NIMB_SOURCE_DIR},
                                              {"NIMB_BUILD", NIMB_BINARY_DIR},
                                              {"HOME", w.dir.string()}});
    const guide::fs::path dir = w.dir / "example";
    guide::fs::create_directory(dir);
    const std::string script = "exec 2>&1\ncd '" + dir.string() + "'\nset -e -o pipefail\n" + example.script;
    const progrun::run_result result = progrun::run({"/bin/bash", {"-c", script}, env, "", -1});
    progrun::remove_workspace(w);

    EXPECT_EQ(result.status, 0) << result.out;
    std::string missing;
    EXPECT_TRUE(guide::output_shows(example.expected, result.out, &missing))
        << "the page shows a line the example does not print:\n  " << missing << "\nit printed:\n" << result.out;
}

INSTANTIATE_TEST_SUITE_P(Guide, PageExample, testing::ValuesIn(guide::page_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
