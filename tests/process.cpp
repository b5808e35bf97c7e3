// fork and exec with standard streams on anonymous files, so nothing can block on a pipe; or
// with a pseudo-terminal for what only a terminal sees.
#include "process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "reference.h"

namespace {

int anonymous_file(const std::string& content)
{
    const int fd = memfd_create("modex-test", 0);
    if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("memfd");
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string contents(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// The core files in the working directory, where the kernel writes them ("core" or "core.PID").
std::set<std::string> core_files()
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        const std::string name = entry.path().filename().string();
        if (name == "core" || name.starts_with("core."))
            names.insert(name);
    }
    return names;
}

// No run of modex, nor of a child it starts, may dump core: a new core file fails the test, and
// is removed so that it is reported once.
struct no_new_core {
    std::vector<std::string> args;
    std::set<std::string> before;
    explicit no_new_core(std::vector<std::string> run_args) : args(std::move(run_args)), before(core_files()) { }
    ~no_new_core()
    {
        for (const std::string& name : core_files()) {
            if (before.count(name))
                continue;
            std::string command;
            for (const std::string& arg : args)
                command += " " + arg.substr(0, 40);
            ADD_FAILURE() << "modex" << command << " left a core file: " << name;
            std::error_code error;
            std::filesystem::remove(name, error);
        }
    }
    no_new_core(const no_new_core&) = delete;
    no_new_core& operator=(const no_new_core&) = delete;
};

// Starts modex with the given standard streams; `setup` runs last in the child. Core files are
// allowed up to the hard limit, as after "ulimit -c unlimited", so that a crash leaves one.
pid_t start(const std::vector<std::string>& args, int in, int out, int err, const child_setup& setup)
{
    std::vector<char*> argv{const_cast<char*>(MODEX_BINARY)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL); // as a shell starts it
        rlimit core{};
        if (getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            setrlimit(RLIMIT_CORE, &core);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (setup)
            setup();
        execv(MODEX_BINARY, argv.data());
        _exit(127);
    }
    return child;
}

int wait_for(pid_t child)
{
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

} // namespace

run_result run_modex(
    const std::vector<std::string>& args, const std::string& input, int stdout_fd, const child_setup& setup)
{
    const int in = anonymous_file(input);
    const int out = stdout_fd >= 0 ? stdout_fd : anonymous_file("");
    const int err = anonymous_file("");
    const no_new_core check{args};
    const pid_t child = start(args, in, out, err, setup);
    run_result result;
    result.status = wait_for(child);
    result.input_consumed = lseek(in, 0, SEEK_CUR);
    close(in);
    if (stdout_fd < 0)
        result.out = contents(out);
    result.err = contents(err);
    return result;
}

run_result run_modex_on_terminal(const std::vector<std::string>& args, const std::string& input,
    const child_setup& setup, const std::string& interrupt_at, unsigned short columns)
{
    int controller = -1;
    int terminal = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&controller, &terminal, nullptr, nullptr, columns ? &size : nullptr) != 0)
        throw std::runtime_error("openpty");
    const int in = anonymous_file(input);
    const no_new_core check{args};
    const pid_t child = start(args, in, terminal, terminal, [&] {
        close(controller);
        if (setup)
            setup();
    });
    close(terminal);
    close(in);
    run_result result;
    bool interrupted = false;
    // Read until the child has closed the terminal: then reading fails with EIO.
    char buffer[4096];
    for (ssize_t got; (got = read(controller, buffer, sizeof buffer)) > 0;) {
        result.out.append(buffer, static_cast<std::size_t>(got));
        if (!interrupt_at.empty() && !interrupted && result.out.find(interrupt_at) != std::string::npos) {
            kill(child, SIGINT);
            interrupted = true;
        }
    }
    close(controller);
    result.status = wait_for(child);
    return result;
}

// Numerals of a "gen" listing, in the order modulus, public exponent, private exponent;
// empty when the listing is not exactly the three labelled lines.
std::vector<std::string> parse_listing(const std::string& listing)
{
    std::vector<std::string> numerals;
    std::size_t at = 0;
    for (const std::string label : {"mod        : ", "public key : ", "private key: "}) {
        const std::size_t end = listing.find('\n', at);
        if (listing.compare(at, label.size(), label) != 0 || end == std::string::npos)
            return {};
        const std::string numeral = listing.substr(at + label.size(), end - at - label.size());
        if (numeral.empty() || numeral.find_first_not_of(ref_alphabet) != std::string::npos)
            return {};
        numerals.push_back(numeral);
        at = end + 1;
    }
    return at == listing.size() ? numerals : std::vector<std::string>{};
}
