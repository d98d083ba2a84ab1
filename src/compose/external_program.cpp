/*
 * Runs a user's command template through /bin/sh for a message. ExternalCommandLine turns the %f,
 * %e and %s placeholders into references to environment variables, quoted to match the shell
 * quoting at each spot, so the values themselves never become part of the command text.
 * RunExternalProgram puts those variables into the environment and starts sh -c in a process group
 * of its own, with input from /dev/null. WaitForChild then waits until the shell exits or a stop
 * request ends its group.
 */
#include "compose/external_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

enum class Quoting { None, Single, Double };

// The shell's quoting at each position of a command line: what a placeholder there stands in.
std::vector<Quoting> QuotingAt(const std::string& text) {
    // One entry more than the text, so the position just past the end has a state too.
    std::vector<Quoting> states(text.size() + 1, Quoting::None);
    Quoting state = Quoting::None;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A position records the quoting in effect before its character. For `echo '%f'` the "%"
        // is Single, and Reference makes `echo ''"${V}"''`.
        states[i] = state;
        const char c = text[i];
        // Inside single quotes nothing escapes, so only a closing quote matters here.
        if (state == Quoting::Single) {
            if (c == '\'') {
                state = Quoting::None;
            }
        } else if (c == '\\' && i + 1 < text.size()) {
            // The escaped character takes the same state and is skipped, so `\"` or `\'` toggles
            // nothing.
            states[++i] = state; // the escaped character
        } else if (c == '"') {
            state = state == Quoting::Double ? Quoting::None : Quoting::Double;
        } else if (c == '\'' && state == Quoting::None) {
            // A single quote inside double quotes is literal.
            state = Quoting::Single;
        }
    }
    states[text.size()] = state;
    return states;
}

// A reference to a variable that expands as one word in the given quoting.
std::string Reference(const char* variable, Quoting quoting) {
    const std::string expansion = std::string("${") + variable + "}";
    switch (quoting) {
    case Quoting::Double:
        return expansion;
    case Quoting::Single: // close the single quotes, expand in double quotes, reopen
        return "'\"" + expansion + "\"'";
    case Quoting::None:
        break;
    }
    return "\"" + expansion + "\"";
}

// Only one occurrence per letter is found: the first lowercase one, else the first uppercase one.
std::size_t FindPlaceholder(const std::string& text, char lower) {
    const std::size_t at = text.find(std::string("%") + lower);
    if (at != std::string::npos) {
        return at;
    }
    // Maps the lowercase letter to its uppercase form, e.g. 'f' to 'F'.
    return text.find(std::string("%") + static_cast<char>(lower - 'a' + 'A'));
}

// pidfd_open when the kernel has it; -1 otherwise.
int OpenProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    // The syscall's own failure also yields -1, so callers fall back to sleeping.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Waits for the child; -1 when a stop request ended it first.
int WaitForChild(pid_t pid, const std::function<bool()>& stopRequested) {
    const int handle = OpenProcessHandle(pid);
    int status = 0;
    bool stopped = false;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // Ends on reaping the child or on any wait error other than an interrupted call.
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        if (!stopped && stopRequested && stopRequested()) {
            stopped = true;
            // The negative pid signals the whole group, which the spawn created with the child as
            // its leader.
            kill(-pid, SIGTERM);
            // A moment to leave, then no choice.
            for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill(-pid, SIGKILL);
            // The blocking wait reaps the child after SIGKILL.
            waitpid(pid, &status, 0);
            break;
        }
        if (handle >= 0) {
            pollfd entry{handle, POLLIN, 0};
            // Wakes when the handle turns readable on exit, or after 100 ms, so stop requests are
            // checked at least that often.
            poll(&entry, 1, 100);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (handle >= 0) {
        close(handle);
    }
    if (stopped) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // Like the shell: SIGTERM (15) gives 143.
        return 128 + WTERMSIG(status);
    }
    return -1;
}

} // namespace

std::string ExternalCommandLine(const std::string& commandTemplate) {
    struct Placeholder {
        std::size_t at;
        const char* variable;
    };
    std::vector<Placeholder> found;
    for (auto [letter, variable] :
         {std::pair{'f', kMessageFileVariable}, std::pair{'e', kAddressVariable},
          std::pair{'s', kSubjectVariable}}) {
        const std::size_t at = FindPlaceholder(commandTemplate, letter);
        if (at != std::string::npos) {
            found.push_back({at, variable});
        }
    }
    const std::vector<Quoting> quoting = QuotingAt(commandTemplate);
    std::string command;
    std::size_t copied = 0;
    // At each placeholder, the text since the last copy is added, then its reference. The "%" and
    // its letter are skipped.
    for (std::size_t i = 0; i < commandTemplate.size();) {
        const Placeholder* here = nullptr;
        for (const Placeholder& placeholder : found) {
            if (placeholder.at == i) {
                here = &placeholder;
            }
        }
        if (!here) {
            ++i;
            continue;
        }
        command.append(commandTemplate, copied, i - copied);
        command.append(Reference(here->variable, quoting[i]));
        i += 2;
        copied = i;
    }
    command.append(commandTemplate, copied, std::string::npos);
    return command;
}

int RunExternalProgram(const std::string& commandTemplate, const ExternalValues& values,
                       const std::function<bool()>& stopRequested, std::string* error) {
    std::string command = ExternalCommandLine(commandTemplate);
    // The environment: ours without any old values of the three, then the three.
    std::vector<std::string> settings = {std::string(kMessageFileVariable) + "=" +
                                             values.messageFile,
                                         std::string(kAddressVariable) + "=" + values.address,
                                         std::string(kSubjectVariable) + "=" + values.subject};
    std::vector<char*> environment;
    // Entries named exactly like one of the three, followed by "=", are dropped. A longer name
    // that merely begins with one is kept.
    for (char** entry = environ; entry && *entry; ++entry) {
        bool ours = false;
        for (const char* name : {kMessageFileVariable, kAddressVariable, kSubjectVariable}) {
            const std::size_t length = std::strlen(name);
            ours = ours || (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=');
        }
        if (!ours) {
            environment.push_back(*entry);
        }
    }
    for (std::string& setting : settings) {
        // The pointers point into settings, which must live until posix_spawn has copied the
        // environment.
        environment.push_back(setting.data());
    }
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program gets end of file on standard input instead of reading the parent's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a stop ends the shell and what it started; signals as a
    // fresh program has them.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    // Group 0 makes the child's pid its group id, which is what the kill of -pid relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETSIGMASK);
    std::string shell = "/bin/sh";
    std::string name = "sh";
    std::string option = "-c";
    char* arguments[] = {name.data(), option.data(), command.data(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, shell.c_str(), &actions, &attributes, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number rather than setting errno.
    if (spawned != 0) {
        if (error) {
            *error = std::string("cannot start /bin/sh: ") + std::strerror(spawned);
        }
        return -1;
    }
    const int status = WaitForChild(pid, stopRequested);
    // Any -1 from WaitForChild is reported as a stop.
    if (status < 0 && error) {
        *error = "the send was stopped";
    }
    return status;
}
