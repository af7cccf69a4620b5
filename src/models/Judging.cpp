/*
 * Puts candidates to the model and collects its verdicts within time limits. judgeEach asks about
 * them one by one in work that can outlast the call, so caller and work share a Run holding the
 * yes ids and the flag that ends the loop. finalPick asks a single question about all its lines,
 * shuffled, and maps the reply back to the caller's order. Both take the model kind from the
 * current choice when they are called.
 */
#include "models/Judging.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>

#include "models/AIModelChoice.h"
#include "models/CandidatePrompts.h"
#include "models/LanguageModel.h"
#include "models/ModelQuestion.h"
#include "models/SeededShuffle.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"

namespace zarvo::AISearch {

namespace {

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool debugging() { return DeveloperSwitches::current().debug; }

// The first characters of a text on one line.
std::string shortened(std::string_view text, size_t characters) {
    std::string line(leadingCharacters(repairedUtf8(text), characters));
    // Line feeds become spaces so that each verdict stays on one line of output.
    for (char& c : line)
        if (c == '\n') c = ' ';
    return line;
}

void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// What one judging run shares with its questions. `gate` keeps the caller's stop token from being
// asked once the caller stopped waiting.
struct Run {
    // Guards ids, which the work may still extend while the caller copies them.
    std::mutex lock;
    std::vector<int32_t> ids;
    std::mutex gate;
    bool abandoned = false;
};

}  // namespace

std::vector<int32_t> judgeEach(const std::string& description, const std::vector<int32_t>& pool,
                               const std::vector<std::string>& lines, const std::string& hintText,
                               const StopToken& cancelled, const ModelLimits& limits) {
    auto run = std::make_shared<Run>();
    const AIModelChoice::Kind kind = AIModelChoice::current().kind;
    const bool debug = debugging();
    const std::string header = judgingHeader(description, hintText, secondsNow());

    // Everything is captured by value or shared pointer, because after a timeout the work may go
    // on when the caller's arguments are gone.
    auto judging = [run, model = std::shared_ptr<LanguageModel>(languageModel(kind)), debug, header, pool, lines,
                    cancelled](const Cancellation& cancellation) {
        // Checking both sizes keeps lines[i] in range if there are fewer lines than ids.
        for (size_t i = 0; i < pool.size() && i < lines.size(); ++i) {
            {
                std::lock_guard<std::mutex> gate(run->gate);
                // abandoned is tested first, so the stop token is left alone once the caller has
                // given up. Holding the gate across the whole test makes the caller wait for one
                // under way.
                if (run->abandoned || cancellation.isCancelled() || cancelled.stopRequested()) break;
            }
            const Expected<std::string> reply =
                answerOf([&] { return model->ask(std::string(judgeInstructions), header + lines[i], cancellation); });
            if (!reply) {
                if (debug) printLine("   [error] " + reply.error());
                // One failed question costs only its own candidate; the loop goes on with the
                // next.
                continue;
            }
            const bool yes = saysYes(*reply);
            if (debug)
                printLine(std::string(yes ? "   [yes] " : "   [no ] ") + shortened(lines[i], 60) +
                          "  reply: " + shortened(*reply, 120));
            if (yes) {
                std::lock_guard<std::mutex> guard(run->lock);
                run->ids.push_back(pool[i]);
            }
        }
        return true;
    };
    const bool finished = withTimeLimit(limits.judging, std::move(judging)).has_value();
    if (!finished) {
        // Once the flag is set no new question starts. A question already under way may still end
        // and add its id, but too late for the copy returned below.
        std::lock_guard<std::mutex> gate(run->gate);
        run->abandoned = true;
    }
    std::lock_guard<std::mutex> guard(run->lock);
    return run->ids;
}

std::optional<size_t> finalPick(const std::string& description, const std::vector<std::string>& lines,
                                const std::vector<std::string>& hints, const ModelLimits& limits) {
    std::vector<size_t> order(lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The suffix gives this shuffle a different seed from the pool's.
    shuffle(order, description + "final");
    const std::string prompt = finalPickPrompt(description, lines, order, hints, secondsNow());

    const AIModelChoice::Kind kind = AIModelChoice::current().kind;
    const Expected<std::string> reply = askWithin(
        limits.finalPick, languageModel(kind), [prompt](LanguageModel& model, const Cancellation& cancellation) {
            return model.ask(std::string(finalPickInstructions), prompt, cancellation);
        });
    if (debugging())
        printLine("   [final pick] reply: " + (reply ? shortened(*reply, 80) : "nil (" + reply.error() + ")"));
    if (!reply) return std::nullopt;
    // The reply numbers the shuffled lines from 1; order turns that into a position in the
    // caller's lines.
    return pickedPosition(*reply, order);
}

}  // namespace zarvo::AISearch
