// Runs every conversation file against the real engine process.
#include "support/conversation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Directory iteration has no specified order, so the paths are sorted to keep the order of the
// tests the same from run to run.
std::vector<std::string> conversationFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(VELTAR_CONVERSATIONS)) {
        if (entry.path().extension() == ".conv") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class Conversation : public ::testing::TestWithParam<std::string> {};

// The output and the exit status are checked separately, so a conversation with the right replies
// still fails when the process ends with a status its script does not expect.
TEST_P(Conversation, RepliesAsExpected)
{
    conversation::Script script = conversation::load(GetParam(), VELTAR_SOURCE_ROOT);
    int status = 0;
    std::string output = conversation::run(VELTAR_SERVER_PATH, script, status);
    std::string difference = conversation::compare(output, script);
    EXPECT_EQ(difference, "") << "full output:\n" << output;
    EXPECT_EQ(status, script.exitStatus)
        << (status == conversation::SANITIZER_EXIT ? "a sanitizer found a fault (a leak among them): see its report"
                                                   : "");
}

INSTANTIATE_TEST_SUITE_P(Files, Conversation, ::testing::ValuesIn(conversationFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             // Test names may hold only letters, digits and underscores, so a file
                             // a-b.conv becomes a_b. File names must still differ after this
                             // replacement, because names have to be unique within the suite.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

} // namespace
