// dosel-run serving its network interface while a method runs, first alone,
// then polled for its status by many clients at once (bench/poll_clients.py,
// each client from an address of its own), then met by bursts of clients that
// connect at the same instant (bench/burst_clients.h). The method turns the valve row
// after row without waits, so one valve line goes out per pass: the times of
// those lines on the wire are the times of the passes. The program's resident
// memory is sampled every second.
//   dosel_api_poll_bench [CLIENTS] [RATE_HZ] [SECONDS] [BURST_ROUNDS]
// DOSEL_RUN in the environment names another dosel-run to measure.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/burst_clients.h"
#include "bench/rig.h"
#include "sim/pump_controller.h"
#include "sim/valve_actuator.h"

namespace {

using bench::Clock;

void result(const char* key, double value) { std::printf("RESULT %s %.3f\n", key, value); }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& out, const std::filesystem::path& err) {
    const pid_t child = fork();
    if (child == 0) {
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        dup2(open("/dev/null", O_RDONLY), 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

double rssMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0.0;
}

std::vector<Clock::time_point> valveTimes(const sim::ValveActuator& valve, Clock::time_point from, Clock::time_point to) {
    std::vector<Clock::time_point> times;
    for (const sim::ReceivedLine& line : valve.receivedLines())
        if (!line.text.empty() && line.at >= from && line.at <= to) times.push_back(line.at);
    return times;
}

void periodFigures(const char* key, const std::vector<Clock::time_point>& times) {
    const std::vector<double> periods = bench::passPeriodsMs(times);
    std::printf("%s: %zu passes, median %.2f ms, p99 %.2f ms, max %.2f ms\n", key, periods.size(),
                bench::median(periods), bench::percentile(periods, 99), bench::percentile(periods, 100));
    result((std::string(key) + "_median_ms").c_str(), bench::median(periods));
    result((std::string(key) + "_p99_ms").c_str(), bench::percentile(periods, 99));
}

} // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 100;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 10;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;
    const int burstRounds = argc > 4 ? std::atoi(argv[4]) : 50;
    const char* program = std::getenv("DOSEL_RUN") != nullptr ? std::getenv("DOSEL_RUN") : DOSEL_RUN_BINARY;
    char pattern[] = "/tmp/dosel-api-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::filesystem::create_directory(dir / "ports");
    sim::PumpController pump;
    sim::ValveActuator valve;
    // The valve turns at once, so its moves never queue up behind one another.
    valve.setMsPerPosition(0);
    if (!pump.start() || !valve.start() || !pump.linkAt((dir / "ports/COM49").string()) ||
        !valve.linkAt((dir / "ports/COM50").string())) {
        std::fputs("the simulated devices did not start\n", stderr);
        return 1;
    }
    std::ofstream(dir / "setup.txt") << "com_pump=48\r\ncom_valve=49\r\ngearbox=0\r\npump=1\r\n";
    std::ofstream(dir / "probe.pmf") << ";...PX pump method file...Do not edit!...\r\n"
                                        "Multi Valve|1|Short|0|false\r\nMulti Valve|2|Short|0|false\r\n";
    // --continue-on-fault: each valve row goes out the pass after the one
    // before, as on the screen, not after the valve's answer, so the lines'
    // times are the passes', not the valve's pace.
    const pid_t run = spawn({program, "--dir", dir.string(), "--repeat", "0", "--continue-on-fault", "--listen",
                             "127.0.0.1:0", (dir / "probe.pmf").string()},
                            dir / "run.out", dir / "run.err");
    std::string address;
    for (int i = 0; i < 200 && address.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string err = readFile(dir / "run.err");
        const std::size_t at = err.find("listening on ");
        if (at != std::string::npos && err.find('\n', at) != std::string::npos)
            address = err.substr(at + 13, err.find('\n', at) - at - 13);
    }
    if (address.empty()) {
        std::fprintf(stderr, "dosel-run did not listen:\n%s", readFile(dir / "run.err").c_str());
        return 1;
    }
    const std::string port = address.substr(address.rfind(':') + 1);

    std::vector<double> rss;
    auto sample = [&](int forSeconds) {
        for (int s = 0; s < forSeconds; ++s) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            rss.push_back(rssMb(run));
        }
    };
    // Settled first, then alone, then polled.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Clock::time_point aloneFrom = Clock::now();
    sample(20);
    const Clock::time_point aloneTo = Clock::now();
    const double rssBefore = rss.back();
    const pid_t poll = spawn({"/usr/bin/python3", DOSEL_POLL_CLIENTS, "127.0.0.1", port, std::to_string(clients),
                              std::to_string(rate), std::to_string(seconds)},
                             dir / "poll.out", dir / "poll.err");
    const Clock::time_point polledFrom = Clock::now();
    sample(seconds);
    const Clock::time_point polledTo = Clock::now();
    int status = 0;
    waitpid(poll, &status, 0);
    // 100 clients at once, a round every 0.2 s: each address asks 5 times a second.
    std::vector<double> burst;
    int burstFailed = 0;
    for (int r = 0; r < burstRounds; ++r) {
        const bench::BurstRound round = bench::burstRound("127.0.0.1", std::stoi(port), clients);
        burst.insert(burst.end(), round.answeredMs.begin(), round.answeredMs.end());
        burstFailed += round.failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    kill(run, SIGINT);
    waitpid(run, &status, 0);

    periodFigures("api_period_alone", valveTimes(valve, aloneFrom, aloneTo));
    periodFigures("api_period_polled", valveTimes(valve, polledFrom + std::chrono::seconds(1), polledTo));
    std::fputs(readFile(dir / "poll.out").c_str(), stdout);
    if (!burst.empty()) {
        result("burst_answers", static_cast<double>(burst.size()));
        result("burst_failed", burstFailed);
        result("burst_p50_ms", bench::median(burst));
        result("burst_p99_ms", bench::percentile(burst, 99));
        result("burst_max_ms", bench::percentile(burst, 100));
        // A SYN that a full backlog dropped is sent again after a second.
        result("burst_over_500_ms", static_cast<double>(std::count_if(burst.begin(), burst.end(), [](double ms) {
                   return ms >= 500;
               })));
    }
    std::fputs(readFile(dir / "poll.err").c_str(), stderr);
    // Every 30 s of the polling, to tell a plateau from a slow leak.
    for (std::size_t at = 20 + 30; at < rss.size(); at += 30)
        result(("api_rss_polled_" + std::to_string(at - 20) + "s_mb").c_str(), rss[at]);
    double rssMax = 0;
    for (const double r : rss) rssMax = std::max(rssMax, r);
    result("api_rss_before_mb", rssBefore);
    // Ten seconds into the polling every worker has run: later growth would be a leak.
    result("api_rss_polled_10s_mb", rss[std::min(rss.size() - 1, static_cast<std::size_t>(20 + 10))]);
    result("api_rss_after_mb", rss.back());
    result("api_rss_max_mb", rssMax);
    result("api_exit_code", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    pump.stop();
    valve.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
