// The progress line: a display thread that polls the work counters while the job runs.
#include "app/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr auto first_draw = std::chrono::milliseconds(500);
constexpr auto redraw = std::chrono::milliseconds(100);
constexpr char erase_line[] = "\r\033[K";
constexpr int end_signals[] = {SIGINT, SIGTERM, SIGHUP};

void write_error(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Async-signal-safe: leaves the terminal line clean, then lets the signal end the program as it
// would have without us.
void erase_and_reraise(int signal)
{
    write_error(erase_line, sizeof erase_line - 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Catches the ending signals that are not ignored; `previous` keeps what to restore.
void catch_end_signals(struct sigaction (&previous)[std::size(end_signals)])
{
    struct sigaction erase { };
    erase.sa_handler = erase_and_reraise;
    sigemptyset(&erase.sa_mask);
    for (std::size_t i = 0; i < std::size(end_signals); ++i) {
        sigaction(end_signals[i], nullptr, &previous[i]);
        // An ignored signal (a job started with nohup) stays ignored.
        if (previous[i].sa_handler != SIG_IGN)
            sigaction(end_signals[i], &erase, nullptr);
    }
}

void restore_end_signals(const struct sigaction (&previous)[std::size(end_signals)])
{
    for (std::size_t i = 0; i < std::size(end_signals); ++i)
        sigaction(end_signals[i], &previous[i], nullptr);
}

// A line longer than the terminal would wrap, and then \r could not take it back. The room left
// includes the "^C" that the terminal echoes after the line when the user interrupts.
std::size_t terminal_width()
{
    constexpr unsigned echo_room = 3;
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 80 - echo_room;
    return size.ws_col > echo_room ? size.ws_col - echo_room : 1;
}

void draw(const char* command, const work_progress& progress, progress_text* text, clock_type::time_point start)
{
    const std::chrono::duration<double> elapsed = clock_type::now() - start;
    std::string line = progress_line(command, progress, text, elapsed.count());
    line.resize(std::min(line.size(), terminal_width()));
    line = "\r" + line + "\033[K";
    write_error(line.data(), line.size());
}

void display(std::stop_token stop, const char* command, const work_progress& progress, progress_text* text)
{
    const auto start = clock_type::now();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    struct sigaction previous[std::size(end_signals)];
    bool shown = false;
    for (;;) {
        // Wakes at once when the job ends: short jobs show nothing, and the result waits for no tick.
        wake.wait_for(lock, stop, shown ? redraw : first_draw, [] { return false; });
        if (stop.stop_requested())
            break;
        if (!shown) {
            catch_end_signals(previous);
            shown = true;
        }
        draw(command, progress, text, start);
    }
    if (!shown)
        return;
    // Erased before the handlers go, so that a signal in between still finds a clean line.
    write_error(erase_line, sizeof erase_line - 1);
    restore_end_signals(previous);
}

std::string count_of(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::string digit_progress(const work_progress& progress)
{
    const std::uint64_t done = progress.done.load(std::memory_order_relaxed);
    // The total is an estimate from the bit lengths; never show more done than there are.
    const std::uint64_t total = std::max(done, progress.total.load(std::memory_order_relaxed));
    return std::to_string(done) + " of " + count_of(total, "digit", "digits");
}

std::string candidate_progress(const work_progress& progress)
{
    std::string text = count_of(progress.done.load(std::memory_order_relaxed), "candidate", "candidates") + " tried, " +
        count_of(progress.found.load(std::memory_order_relaxed), "prime", "primes") + " found";
    // The trials of one large candidate take seconds: show them moving.
    if (const std::uint64_t trials = progress.trials.load(std::memory_order_relaxed))
        text += ", " + std::to_string(trials) + " of 1000 trials";
    return text;
}

std::string progress_line(const char* command, const work_progress& progress, progress_text* text, double seconds)
{
    std::string line = std::string("modex: ") + command + ": ";
    if (const char* stage = progress.stage.load(std::memory_order_relaxed))
        line += std::string(stage) + ": ";
    if (text)
        line += text(progress) + ", ";
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
    return line + elapsed;
}

void with_progress(
    const char* command, const work_progress& progress, progress_text* text, const std::function<void()>& job)
{
    if (!isatty(STDERR_FILENO)) {
        job();
        return;
    }
    // Leaving this scope, by return or by throw, stops the display and waits for its erasure.
    std::jthread shown(display, command, std::cref(progress), text);
    job();
}

void show_progress(const std::string& label, const work_progress& progress, const std::function<void()>& job)
{
    with_progress(label.c_str(), progress, nullptr, job);
}
