#include "net/api_runs.h"

#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

namespace api_runs {

namespace {

enum class State { Running, Finished, Reset, Closed };
constexpr std::array<std::string_view, 4> stateNames{"running", "finished", "reset", "closed"};

struct Run {
    std::uint32_t id = 0; // 0: an empty slot
    State state = State::Running;
    int rowsStarted = 0;
};

// The last runs, by id modulo the slots: a client asks about its own run
// while it lasts and a while after.
constexpr std::size_t slots = 256;
std::mutex lock;
std::array<Run, slots> runs{};

} // namespace

void begun(std::uint32_t id) {
    std::lock_guard guard(lock);
    if (Run& run = runs[id % slots]; run.id != id) run = Run{id, State::Running, 0};
}

void note(const RunEvent& event) {
    if (event.run == 0) return;
    std::lock_guard guard(lock);
    Run& run = runs[event.run % slots];
    if (event.kind == RunEventKind::RunStarted && run.id != event.run) run = Run{event.run, State::Running, 0};
    if (run.id != event.run || run.state != State::Running) return;
    switch (event.kind) {
    case RunEventKind::RowStarted: ++run.rowsStarted; break;
    case RunEventKind::MethodEnded: run.state = State::Finished; break;
    case RunEventKind::Reset: run.state = State::Reset; break;
    case RunEventKind::ProgramClosed: run.state = State::Closed; break;
    default: break;
    }
}

std::optional<std::string> runJson(std::uint32_t id) {
    std::lock_guard guard(lock);
    const Run& run = runs[id % slots];
    if (id == 0 || run.id != id) return std::nullopt;
    return nlohmann::json{{"id", run.id},
                          {"state", stateNames[static_cast<std::size_t>(run.state)]},
                          {"terminal", run.state != State::Running},
                          {"rows_started", run.rowsStarted}}
        .dump();
}

} // namespace api_runs
