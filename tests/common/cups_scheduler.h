#pragma once
// A private CUPS scheduler for tests: cupsd in the foreground with its own configuration, spool,
// logs and socket in a temporary folder, and queues that write each job as a PDF file into a
// folder there. start() points CUPS_SERVER at its socket, and HOME at a folder there (where the
// printing system's library reads the user's saved printer options, .cups/lpoptions), for the
// rest of the test program and the commands it runs; the library reads both once, at its first
// use, so a test program starts the scheduler before it prints or asks for printers. No test
// reads or writes the user's own lpoptions file.
//
// As root the queues are cups-pdf queues. cups-pdf reads one configuration file only,
// /etc/cups/cups-pdf.conf, which says where it writes; the scheduler runs in a mount namespace
// of its own in which that name shows the test's file, so the machine's configuration is never
// touched and cups-pdf writes into the test's folder. cups-pdf runs as root only (its backend
// is readable by root alone, and it switches to the job's user), so for anyone else, or where no
// mount namespace can be made, the queues' backend is a small script of the test's own that
// keeps each job's document as the scheduler hands it over: the same scheduler, spool and
// queues, without cups-pdf. usesCupsPdf() tells which.
//
// Every wait is bounded. A scheduler that cannot start says why (its own error log).

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testing_support {

class CupsScheduler {
public:
    struct Job {
        int id = 0;
        ipp_jstate_t state = IPP_JSTATE_PENDING;
        std::string title;
    };

    CupsScheduler() {
        std::error_code error;
        std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        std::string pattern =
            (error ? std::filesystem::path("/tmp") : temporary).string() + "/vivadezi-cups-XXXXXX";
        if (mkdtemp(pattern.data())) {
            folder_ = pattern;
            // The scheduler's filters run as its own user ("lp") when it runs as root: they
            // must reach the spool and the queues' descriptions inside.
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_read |
                                                      std::filesystem::perms::others_exec);
        }
    }

    ~CupsScheduler() {
        stop();
        if (keep_) {
            std::cerr << "kept " << folder_.string() << '\n';
        } else if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    CupsScheduler(const CupsScheduler&) = delete;
    CupsScheduler& operator=(const CupsScheduler&) = delete;

    // Keeps the folder (logs, spool, PDF files) for a look after a failure.
    void keepFolder() { keep_ = true; }

    // Starts cupsd and waits until it answers on its socket. False when it could not: why()
    // says why.
    bool start() {
        if (folder_.empty()) {
            return refuse("no temporary folder could be made");
        }
        if (access(kCupsd, X_OK) != 0) {
            return refuse(std::string(kCupsd) + " is not installed (Debian package cups-daemon)");
        }
        if (access("/usr/sbin/lpadmin", X_OK) != 0) {
            return refuse("lpadmin is not installed (Debian package cups-client)");
        }
        usesCupsPdf_ = CupsPdfUsable() && writeCupsPdfConfiguration() && PrivateMountWorks();
        if (!writeConfiguration()) {
            return refuse("its configuration could not be written in " + folder_.string());
        }
        setenv("CUPS_SERVER", socket().c_str(), 1);
        setenv("HOME", home().c_str(), 1);
        launch();
        if (pid_ <= 0) {
            return refuse("it could not be started");
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return refuse("cupsd ended at once (" + Ending(status) + "):\n" + logTail());
            }
            if (answers()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
        return refuse("cupsd did not answer within 30 seconds:\n" + logTail());
    }

    // Asks cupsd to stop and waits for it; one that does not stop within 10 seconds is killed.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const std::string& why() const { return why_; }
    bool usesCupsPdf() const { return usesCupsPdf_; }
    std::string socket() const { return (folder_ / "cups.sock").string(); }
    // Where the queues write the PDF files of their jobs.
    std::filesystem::path pdfFolder() const { return folder_ / "pdf"; }
    // The home folder of the test program once the scheduler has started.
    std::filesystem::path home() const { return folder_ / "home"; }
    // The user's saved printer options, as the lpoptions command writes them for a user
    // (lines such as "Dest queue/instance sides=two-sided-long-edge").
    std::filesystem::path lpoptionsFile() const { return home() / ".cups" / "lpoptions"; }

    // Adds a queue that is enabled and accepts jobs. False when lpadmin refused.
    bool addQueue(const std::string& name) {
        const std::string device = usesCupsPdf_ ? "cups-pdf:/" : "keep-pdf:" + pdfFolder().string();
        const std::string driver =
            usesCupsPdf_ ? "-P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd" : "-m raw";
        return run("lpadmin -p " + name + " -E -v " + device + " " + driver) == 0;
    }

    // Runs a CUPS command against this scheduler; its exit status, and what it wrote in `output`.
    int run(const std::string& command, std::string* output = nullptr) const {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
        std::string text;
        char buffer[1024];
        while (pipe && fgets(buffer, sizeof buffer, pipe.get())) {
            text += buffer;
        }
        const int status = pipe ? pclose(pipe.release()) : -1;
        if (output) {
            *output = text;
        }
        return status == -1 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
    }

    // Every job the queue was given, finished or not, oldest first.
    std::vector<Job> jobs(const std::string& queue) const {
        cups_job_t* list = nullptr;
        const int count =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        std::vector<Job> result;
        for (int i = 0; i < count; ++i) {
            result.push_back(Job{list[i].id, list[i].state, list[i].title ? list[i].title : ""});
        }
        cupsFreeJobs(count, list);
        std::sort(result.begin(), result.end(),
                  [](const Job& a, const Job& b) { return a.id < b.id; });
        return result;
    }

    // The attributes a job was created with, each as text ("sides" "two-sided-long-edge"); empty
    // when the scheduler does not know the job.
    std::map<std::string, std::string> jobAttributes(int job) const {
        char uri[HTTP_MAX_URI];
        std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", job);
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        // All of them: options the scheduler does not know by name ("PageSize") are kept too.
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "all");
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        std::map<std::string, std::string> attributes;
        for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute;
             attribute = ippNextAttribute(response)) {
            if (ippGetName(attribute) && ippGetGroupTag(attribute) == IPP_TAG_JOB) {
                char value[1024];
                ippAttributeString(attribute, value, sizeof value);
                attributes[ippGetName(attribute)] = value;
            }
        }
        ippDelete(response);
        return attributes;
    }

    // Waits until no job of the queue is waiting or printing, for at most `seconds`. False when
    // one still was.
    bool waitUntilDone(const std::string& queue, int seconds = 60) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            bool busy = false;
            for (const Job& job : jobs(queue)) {
                busy = busy || job.state < IPP_JSTATE_STOPPED;
            }
            if (!busy) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The PDF files the queues have written so far.
    std::vector<std::filesystem::path> pdfFiles() const {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(pdfFolder(), ignored)) {
            if (entry.path().extension() == ".pdf") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // The end of the scheduler's error log, for a failure's message.
    std::string logTail() const {
        std::string text = ReadFile(folder_ / "log" / "cupsd.out");
        const std::string log = ReadFile(folder_ / "log" / "error_log");
        text += log.size() > 4000 ? log.substr(log.size() - 4000) : log;
        return text;
    }

private:
    static constexpr const char* kCupsd = "/usr/sbin/cupsd";
    static constexpr const char* kCupsPdfConfiguration = "/etc/cups/cups-pdf.conf";

    bool refuse(const std::string& why) {
        why_ = why;
        return false;
    }

    static std::string Ending(int status) {
        return WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status));
    }

    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool WriteFile(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
        return static_cast<bool>(out);
    }

    // cups-pdf can work only for root, with its backend and its configuration file in place.
    static bool CupsPdfUsable() {
        return geteuid() == 0 && access("/usr/lib/cups/backend/cups-pdf", X_OK) == 0 &&
               access(kCupsPdfConfiguration, R_OK) == 0 &&
               access("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd", R_OK) == 0;
    }

    // Whether a child can have a mount namespace of its own, in which the test's cups-pdf
    // configuration stands in for the machine's.
    bool PrivateMountWorks() const {
        const std::string source = (folder_ / "cups-pdf.conf").string();
        const pid_t child = fork();
        if (child == 0) {
            _exit(EnterPrivateMounts(source.c_str()) ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    // In the child, before it runs cupsd: only system calls.
    static bool EnterPrivateMounts(const char* cupsPdfConfiguration) {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(cupsPdfConfiguration, kCupsPdfConfiguration, nullptr, MS_BIND, nullptr) == 0;
    }

    // A configuration file's text: a line "name value" a setting.
    static std::string Settings(const std::vector<std::pair<std::string, std::string>>& lines) {
        std::string text;
        for (const auto& [name, value] : lines) {
            text += name + " " + value + "\n";
        }
        return text;
    }

    bool writeCupsPdfConfiguration() const {
        return WriteFile(folder_ / "cups-pdf.conf",
                         Settings({{"Out", pdfFolder().string()},
                                   {"AnonDirName", pdfFolder().string()},
                                   {"Spool", (folder_ / "cups-pdf-spool").string()},
                                   {"Log", (folder_ / "log").string()},
                                   {"Grp", "lp"}}));
    }

    // The scheduler's two configuration files, its folders, and without cups-pdf the programs
    // folder with the test's own backend beside the system's filters.
    bool writeConfiguration() const {
        std::error_code error;
        for (const char* name :
             {"etc", "spool/tmp", "cache", "state", "log", "pdf", "ssl", "home/.cups"}) {
            std::filesystem::create_directories(folder_ / name, error);
        }
        std::filesystem::path programs = "/usr/lib/cups";
        if (!usesCupsPdf_) {
            programs = folder_ / "programs";
            std::filesystem::create_directories(programs / "backend", error);
            for (const char* name :
                 {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"}) {
                std::filesystem::create_directory_symlink(
                    std::filesystem::path("/usr/lib/cups") / name, programs / name, error);
            }
            const std::filesystem::path backend = programs / "backend" / "keep-pdf";
            // The folder is the path of the queue's device ("keep-pdf:/tmp/...").
            WriteFile(backend, "#!/bin/sh\n"
                               "# Keeps each job's document in the folder of its device.\n"
                               "file=\"${DEVICE_URI#keep-pdf:}/job-$1.pdf\"\n"
                               "if [ $# -eq 0 ]; then\n"
                               "    echo 'file keep-pdf \"Unknown\" \"PDF file\"'\n"
                               "elif [ $# -ge 6 ]; then\n"
                               "    cp \"$6\" \"$file\"\n"
                               "else\n"
                               "    cat >\"$file\"\n"
                               "fi\n");
            // Only its owner may run it: a scheduler running as root then runs it as root
            // (not as "lp"), so that it may write into the folder.
            std::filesystem::permissions(backend, std::filesystem::perms::owner_all);
        }
        const std::string files =
            Settings({{"ServerRoot", (folder_ / "etc").string()},
                      {"RequestRoot", (folder_ / "spool").string()},
                      {"TempDir", (folder_ / "spool" / "tmp").string()},
                      {"CacheDir", (folder_ / "cache").string()},
                      {"StateDir", (folder_ / "state").string()},
                      {"ServerBin", programs.string()},
                      {"DataDir", "/usr/share/cups"},
                      {"DocumentRoot", "/usr/share/cups/doc-root"},
                      {"AccessLog", (folder_ / "log" / "access_log").string()},
                      {"ErrorLog", (folder_ / "log" / "error_log").string()},
                      {"PageLog", (folder_ / "log" / "page_log").string()},
                      // Its own printcap and keys too, not the machine's scheduler's.
                      {"Printcap", (folder_ / "printcap").string()},
                      {"ServerKeychain", (folder_ / "ssl").string()}});
        // No port, no sharing, no browsing, no web pages: a socket in the folder, where anyone
        // on this machine may do anything.
        const std::string scheduler = "Listen " + socket() +
                                      "\nLogLevel info\nBrowsing No\nWebInterface No\n"
                                      "DefaultShared No\n"
                                      "<Location />\n  Order allow,deny\n  Allow all\n"
                                      "</Location>\n"
                                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                      "  </Limit>\n</Policy>\n";
        return !error && WriteFile(folder_ / "cups-files.conf", files) &&
               WriteFile(folder_ / "cupsd.conf", scheduler);
    }

    void launch() {
        const std::string scheduler = (folder_ / "cupsd.conf").string();
        const std::string files = (folder_ / "cups-files.conf").string();
        const std::string cupsPdf = (folder_ / "cups-pdf.conf").string();
        const std::string output = (folder_ / "log" / "cupsd.out").string();
        const bool privateMounts = usesCupsPdf_;
        pid_ = fork();
        if (pid_ != 0) {
            return;
        }
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        if (privateMounts && !EnterPrivateMounts(cupsPdf.c_str())) {
            _exit(126);
        }
        execl(kCupsd, kCupsd, "-f", "-c", scheduler.c_str(), "-s", files.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }

    // Whether cupsd accepts a connection on its socket.
    bool answers() const {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket().c_str());
        const bool connected =
            connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(connection);
        return connected;
    }

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool usesCupsPdf_ = false;
    bool keep_ = false;
    std::string why_;
};

} // namespace testing_support
