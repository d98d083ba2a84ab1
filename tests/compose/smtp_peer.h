// The real SMTP server of the outbox's tests (smtp_peer.py, Debian's aiosmtpd, run with the
// system's Python) and a scripted loopback server for what a real one will not do.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

inline const std::string kSmtpPeerScript =
    std::string(VIVADEZI_TEST_DATA) + "/../compose/smtp_peer.py";

// Starts the peer; it records into `recordDirectory` ("-": nothing) and is ended by its pid when
// this object goes.
class SmtpPeer {
public:
    explicit SmtpPeer(const std::string& recordDirectory, int lifetimeSeconds = 120)
        : directory_(recordDirectory) {
        int output[2];
        if (pipe(output) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        posix_spawn_file_actions_addclose(&actions, output[1]);
        std::string lifetime = std::to_string(lifetimeSeconds);
        std::string python = "/usr/bin/python3";
        std::string script = kSmtpPeerScript;
        std::string record = recordDirectory;
        char* arguments[] = {python.data(), script.data(), record.data(), lifetime.data(), nullptr};
        if (posix_spawn(&pid_, python.c_str(), &actions, nullptr, arguments, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        // The first line of its output is its port.
        std::string line;
        pollfd entry{output[0], POLLIN, 0};
        while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&entry, 1, 15000) > 0) {
            char buffer[64];
            const ssize_t got = read(output[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            line.append(buffer, static_cast<std::size_t>(got));
        }
        close(output[0]);
        port_ = std::atoi(line.c_str());
    }
    ~SmtpPeer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    // 0 when the peer did not start (python3-aiosmtpd missing: scripts/setup installs it).
    int port() const { return port_; }

    std::string record(int message, const char* suffix) const {
        std::ifstream file(directory_ + "/" + std::to_string(message) + suffix, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    int messageCount() const {
        int count = 0;
        while (std::filesystem::exists(directory_ + "/" + std::to_string(count + 1) + ".raw")) {
            ++count;
        }
        return count;
    }
    std::vector<std::string> commands() const {
        std::vector<std::string> verbs;
        std::ifstream file(directory_ + "/commands.log");
        for (std::string verb; std::getline(file, verb);) {
            verbs.push_back(verb);
        }
        return verbs;
    }

private:
    std::string directory_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A server on 127.0.0.1 that plays a script to the first client and records what it receives.
class ScriptedServer {
public:
    struct Step {
        enum Kind { Say, Await, Pause, Drop, Mark } kind;
        std::string text; // Say: what to send; Await: what to wait for
        int milliseconds = 0;
    };
    static Step Say(std::string text) { return {Step::Say, std::move(text)}; }
    static Step Await(std::string text) { return {Step::Await, std::move(text)}; }
    static Step Pause(int milliseconds) { return {Step::Pause, "", milliseconds}; }
    // Ends the connection at once, with a reset.
    static Step Drop() { return {Step::Drop, ""}; }
    // Notes that the script got here (marked() turns true).
    static Step Mark() { return {Step::Mark, ""}; }

    explicit ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        close(listener_);
    }
    int port() const { return port_; }
    // Whether the script has passed its Mark step.
    bool marked() const { return marked_; }
    // Everything the client sent (after the client has finished).
    std::string received() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return received_;
    }

private:
    // Reads what is there within `milliseconds`; false when the client has gone.
    bool receive(int fd, int milliseconds) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) <= 0) {
            return true;
        }
        char buffer[65536];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        received_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    void serve() {
        pollfd entry{listener_, POLLIN, 0};
        if (poll(&entry, 1, 10000) <= 0) {
            return;
        }
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        std::size_t awaitFrom = 0;
        for (const Step& step : script_) {
            if (step.kind == Step::Say) {
                send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL);
            } else if (step.kind == Step::Pause) {
                std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
            } else if (step.kind == Step::Await) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (received_.find(step.text, awaitFrom) == std::string::npos &&
                       std::chrono::steady_clock::now() < deadline) {
                    if (!receive(fd, 100)) {
                        break;
                    }
                }
                const std::size_t found = received_.find(step.text, awaitFrom);
                awaitFrom =
                    found == std::string::npos ? received_.size() : found + step.text.size();
            } else if (step.kind == Step::Mark) {
                marked_ = true;
            } else if (step.kind == Step::Drop) {
                linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                close(fd);
                return;
            }
        }
        // Whatever else comes until the client closes (or 10 seconds pass).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && receive(fd, 100)) {
        }
        close(fd);
    }

    std::vector<Step> script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string received_;
    std::atomic<bool> marked_{false};
};
