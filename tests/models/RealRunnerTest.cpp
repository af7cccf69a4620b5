// The runner for real: llama.cpp's llama-server with a GGUF model, when both are named by
// ZARVO_TEST_LLAMA_SERVER and ZARVO_TEST_MODEL. Skipped otherwise.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "models/LlamaModel.h"
#include "support/FakeRunner.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

TEST(RealRunner, AnswersAQuestionAndGivesAlternativesUnderTheSchema) {
    const char* server = std::getenv("ZARVO_TEST_LLAMA_SERVER");
    const char* modelFile = std::getenv("ZARVO_TEST_MODEL");
    if (!server || !modelFile)
        GTEST_SKIP() << "set ZARVO_TEST_LLAMA_SERVER (a llama-server executable) and ZARVO_TEST_MODEL (a GGUF "
                        "model file) to run this test";
    test::TempDir bin;
    // The link gives the executable the name llama-server whatever its file is called. Its target
    // is made absolute because a relative one would be resolved from the temporary directory.
    std::filesystem::create_symlink(std::filesystem::absolute(server), bin / "llama-server");
    // PATH holds this one directory, so no other installed llama-server can be picked up.
    test::ScopedEnv path("PATH", bin.str());
    const std::filesystem::path executable = std::filesystem::canonical(server);
    // Compared again at the end, so that runners already active before the test do not count as
    // left behind.
    const auto before = test::processesRunning(executable);
    {
        LlamaModel model;
        const Cancellation never;
        const std::string answer = model.ask("Answer with one word: yes or no.", "Is water wet?", modelFile, never);
        // A real model's wording varies, so only the presence of an answer is checked.
        EXPECT_FALSE(answer.empty());
        const Alternatives found = model.alternatives({"invoice"}, "the invoice from the dentist", modelFile, never);
        EXPECT_TRUE(found.count("invoice")) << "the schema requires every word";
        model.stopBeforeExit();
    }
    EXPECT_EQ(test::processesRunning(executable), before);
}

}  // namespace
}  // namespace zarvo
