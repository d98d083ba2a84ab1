// The external mail program: a command line of the user's with "%f", "%e" and "%s" where the
// message file, the recipient and the subject go.
//
// The command runs through /bin/sh, so the user's redirections and pipes keep working, but no
// value is ever pasted into it: each placeholder becomes a reference to an environment variable
// that holds the value, written so that it expands as one word wherever the placeholder stands
// (unquoted, or inside the template's own double or single quotes), and the child gets the
// values in its environment. A subject such as "$(rm -rf ~)" therefore arrives as those
// characters and runs nothing.
#pragma once

#include <functional>
#include <string>

inline constexpr const char* kMessageFileVariable = "VIVADEZI_MESSAGE_FILE";
inline constexpr const char* kAddressVariable = "VIVADEZI_ADDRESS";
inline constexpr const char* kSubjectVariable = "VIVADEZI_SUBJECT";

// The command for /bin/sh: the template with its first "%f" (else its first "%F"), its first
// "%e" (else "%E") and its first "%s" (else "%S") replaced by references to the variables above.
// A placeholder that does not occur is left out; other "%" stay as they are.
std::string ExternalCommandLine(const std::string& commandTemplate);

struct ExternalValues {
    std::string messageFile;
    std::string address;
    std::string subject;
};

// Runs the command for one recipient and waits for it. Returns its exit status (128 + the
// signal when a signal ended it), or -1 when it could not be started (`error` then says why).
// When `stopRequested` turns true the command and its children are ended (SIGTERM, then
// SIGKILL) and -1 is returned. Its standard input is /dev/null; its output goes where ours
// goes.
int RunExternalProgram(const std::string& commandTemplate, const ExternalValues& values,
                       const std::function<bool()>& stopRequested, std::string* error = nullptr);
