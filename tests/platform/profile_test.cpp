/*
 * Checks Profile, a key-value store kept in an INI file. Each key is a pair of entries under one
 * application group: DataType names Integer or String, and Data holds the value. Writes take
 * effect in the file on commit, which throws ProfileError when the save fails; reads throw on a
 * missing key or on the wrong kind. The tests cover exact round trips of awkward text and 32-bit
 * integers, values typed by hand, a failed save, the default path, and removal of temporary files
 * left by killed saves.
 */
#include "platform/profile.h"

#include "common/ended_process.h"
#include "common/temp_dir.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using testing_support::EndedProcess;
using testing_support::TempDir;

namespace {

// "k1", "k2", ...: appended rather than "k" + std::to_string(n), on which GCC 12 warns falsely
// (-Wrestrict) at -O3.
std::string NumberedKey(const char* prefix, int n) {
    // Used to number keys in the order written, so each row's value can be found again.
    std::string key = prefix;
    key += std::to_string(n);
    return key;
}

} // namespace

TEST(Profile, IntegersAndStringsRoundTripExactly) {
    TempDir dir;
    const auto path = dir / "profile.ini";
    struct StringCase {
        const char* key;
        std::string value;
    };
    // Each string holds something an INI writer could mangle: separators, blanks at either end,
    // quotes and backslashes, UTF-8, or a leading @ or #, which QSettings and INI readers treat
    // specially.
    const StringCase strings[] = {
        {"empty", ""},
        {"comma", "*.msg,*.txt"},
        {"leadingBlanks", "  characters"},
        {"trailingBlank", "path "},
        {"quotes", "say \"hi\"; a=b \\ c"},
        {"utf8", "Ren\xc3\xa9 <r@example.org>"},
        {"atSign", "@Variant(0)"},
        {"hash", "#not a comment"},
    };
    // The int32 extremes show that no value is narrowed or wrapped on the way through the file.
    const std::pair<const char*, std::int32_t> integers[] = {
        {"zero", 0},
        {"negative", -500},
        {"largest", std::numeric_limits<std::int32_t>::max()},
        {"smallest", std::numeric_limits<std::int32_t>::min()},
    };
    {
        Profile profile(path);
        for (const auto& c : strings) {
            profile.writeString(c.key, c.value);
        }
        for (const auto& [key, value] : integers) {
            profile.writeInteger(key, value);
        }
        // The profile commits and goes out of scope, and a separate Profile reads the file, so the
        // checks cover the file itself and not values held in memory.
        profile.commit();
    }
    const Profile reread(path);
    for (const auto& c : strings) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(reread.readString(c.key), c.value);
        // No string key counts as an integer. Integer keys also read back as their decimal text,
        // so -500 reads as "-500".
        EXPECT_FALSE(reread.isInteger(c.key));
    }
    for (const auto& [key, value] : integers) {
        SCOPED_TRACE(key);
        EXPECT_EQ(reread.readInteger(key), value);
        EXPECT_EQ(reread.readString(key), std::to_string(value));
    }
}

TEST(Profile, MissingKeysAndWrongKindsThrow) {
    TempDir dir;
    Profile profile(dir / "profile.ini");
    profile.writeString("portStr", "25");
    // Missing keys throw from both readers instead of returning a default.
    EXPECT_THROW(profile.readInteger("nothing"), ProfileError);
    EXPECT_THROW(profile.readString("nothing"), ProfileError);
    // A String never reads as an Integer, even when it looks like one.
    EXPECT_THROW(profile.readInteger("portStr"), ProfileError);
    // removeKey takes effect at once on the same object, without a commit.
    profile.removeKey("portStr");
    EXPECT_FALSE(profile.contains("portStr"));
}

TEST(Profile, AnIntegerKeyHoldingSomethingElseThrows) {
    TempDir dir;
    const auto path = dir / "profile.ini";
    {
        std::ofstream out(path);
        // Written by hand in the stored layout, the one checked through QSettings further down.
        // 99999999999 is beyond int32 range and must throw instead of wrapping, and forty is not a
        // number at all.
        out << "[Vivadezi]\n"
               "good\\DataType=Integer\ngood\\Data=42\n"
               "text\\DataType=Integer\ntext\\Data=forty\n"
               "huge\\DataType=Integer\nhuge\\Data=99999999999\n"
               "odd\\DataType=Float\nodd\\Data=1.5\n";
    }
    const Profile profile(path);
    EXPECT_EQ(profile.readInteger("good"), 42);
    EXPECT_THROW(profile.readInteger("text"), ProfileError);
    EXPECT_THROW(profile.readInteger("huge"), ProfileError);
    EXPECT_FALSE(profile.contains("odd")); // an unknown kind is no key
}

TEST(Profile, HandWrittenStringsReadBackAsTheFileHoldsThem) {
    // Values typed into the file by hand, as people edit INI files: unquoted, with commas and
    // semicolons, blanks around them. Each reads back as the one text the line shows.
    struct Row {
        const char* line; // after "key\Data"
        std::string value;
    };
    // The rows trace the hand-edit rules. Blanks around the equals sign and around the value are
    // trimmed. A value wholly in double quotes loses them but keeps its inner blanks; a quote that
    // does not enclose the whole value stays. \t and \xe9 are read as escapes, while other
    // backslashes stay, and @@ reads as a single @.
    const Row rows[] = {
        {"=Doe, John", "Doe, John"},
        {"=a,b,c", "a,b,c"},
        {"=Doe; John", "Doe; John"},
        {"=  mail.example.org  ", "mail.example.org"},
        {" = spaced  inside ", "spaced  inside"},
        {"=\"Doe, John\"", "Doe, John"},
        {"=\" padded \"", " padded "},
        {"=", ""},
        {"=x=y", "x=y"},
        {"=C:\\mail\\dir", "C:\\mail\\dir"}, // not escapes: the backslashes stay
        {"=tab\\there", "tab\there"},
        {"=caf\\xe9", "caf\xc3\xa9"},
        {"=caf\xc3\xa9", "caf\xc3\xa9"},
        {"=@@at", "@at"},
        {"=#1 fan", "#1 fan"},
        {"=mail -s \"%s\" %e", "mail -s \"%s\" %e"},
        {"=\"quoted\" and not", "\"quoted\" and not"},
        {"=\"", "\""},
    };
    TempDir dir;
    const auto path = dir / "profile.ini";
    {
        std::ofstream out(path);
        // CRLF line endings and a ; comment line, as another editor might leave them, must not
        // disturb the parsing.
        out << "; written by hand\r\n[Vivadezi]\r\n";
        int n = 0;
        for (const Row& row : rows) {
            const std::string key = NumberedKey("k", n++);
            out << key << "\\DataType=String\r\n" << key << "\\Data" << row.line << "\r\n";
        }
    }
    const Profile profile(path);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // Keys are numbered in the order they were written, k0 for the first row.
        EXPECT_EQ(profile.readString(NumberedKey("k", n++)), row.value);
    }
}

TEST(Profile, EveryTextRoundTripsThroughTheFile) {
    TempDir dir;
    const auto path = dir / "profile.ini";
    // These texts cannot stand literally in an INI line, so writeString must encode them and
    // reading must return the same bytes. They include control characters, line breaks, quotes at
    // either end, a trailing backslash, and a NUL inside the string; the length 5 keeps it from
    // being cut at the NUL.
    const std::string texts[] = {
        "Doe, John",
        "a;b",
        "x = y",
        "\"quoted\"",
        "back\\slash",
        " lead",
        "trail ",
        "  ",
        "line\nbreak\r",
        "tab\t",
        std::string("nul\0001", 5),
        "\x01\x7f",
        "@@twice",
        "%41",
        "[section]",
        "@String(x)",
        "\"lead quote",
        "trail quote\"",
        "\"",
        "a\\",
        "\"a, b\\\"",
        "caf\xc3\xa9 \xe2\x82\xac",
    };
    {
        Profile profile(path);
        int n = 0;
        for (const std::string& text : texts) {
            profile.writeString(NumberedKey("t", n++), text);
        }
        // A key with a blank and a percent sign shows that key names are encoded too, not only
        // values.
        profile.writeInteger("we ird%key", 7);
        profile.commit();
    }
    const Profile reread(path);
    int n = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(reread.readString(NumberedKey("t", n++)), text);
    }
    EXPECT_EQ(reread.readInteger("we ird%key"), 7);
}

TEST(Profile, TheFileKeepsTheRegistryShapeUnderTheApplication) {
    TempDir dir;
    const auto path = dir / "sub" / "profile.ini";
    Profile profile(path);
    profile.writeInteger("SMTPButton", 1);
    profile.writeString("serverStr", "mail.example.org");
    profile.commit();
    // Reading with QSettings directly shows the layout other tools would see. commit also created
    // the missing sub folder.
    QSettings file(QString::fromStdString(path.string()), QSettings::IniFormat);
    EXPECT_EQ(file.value("Vivadezi/SMTPButton/DataType").toString(), QStringLiteral("Integer"));
    EXPECT_EQ(file.value("Vivadezi/SMTPButton/Data").toInt(), 1);
    EXPECT_EQ(file.value("Vivadezi/serverStr/DataType").toString(), QStringLiteral("String"));
    EXPECT_EQ(file.value("Vivadezi/serverStr/Data").toString(), QStringLiteral("mail.example.org"));
}

TEST(Profile, AFailedSaveThrowsAndLeavesTheOldFileWhole) {
    TempDir dir;
    const auto folder = dir / "config";
    std::filesystem::create_directories(folder);
    const auto path = folder / "profile.ini";
    {
        Profile profile(path);
        profile.writeString("fromName", "Ann");
        profile.commit();
    }
    // With the folder read-only, the save is expected to fail, and the earlier file should still
    // read Ann.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    Profile profile(path);
    profile.writeString("fromName", "Bob");
    const bool writable = access(folder.c_str(), W_OK) == 0; // root may write anyway
    if (!writable) {
        EXPECT_THROW(profile.commit(), ProfileError);
    }
    // Permissions are restored before the re-read, and before the temporary folder is removed.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (!writable) {
        EXPECT_EQ(Profile(path).readString("fromName"), "Ann");
    }
    // A profile whose place is a file, not a folder, cannot be written even by root.
    Profile blocked(dir / "profile.ini" / "inside.ini");
    // The file blocking the path is made after the Profile is built, so only commit meets it.
    std::ofstream(dir / "profile.ini") << "x";
    blocked.writeInteger("x", 1);
    EXPECT_THROW(blocked.commit(), ProfileError);
}

TEST(Profile, DefaultPathFollowsXdgConfigHome) {
    TempDir dir;
    // defaultPath reads the variable when called, so it follows the value set just before.
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(Profile::defaultPath(), dir.path() / "vivadezi" / "profile.ini");
}

// A save that was killed leaves its temporary files beside the profile (its own, and those the
// toolkit writes beside it). The next save removes those of every process that has ended, and
// leaves those of one that runs: it may be saving at this moment.
TEST(Profile, ASaveRemovesTheTemporaryFilesOfSavesThatWereKilled) {
    TempDir dir;
    // EndedProcess gives the id of a process that no longer runs. The forked child waits in pause
    // until it is killed, so its id belongs to a running process for the whole save.
    const std::string ended = std::to_string(EndedProcess());
    const pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    const std::string live = std::to_string(running);
    // Leftovers are the profile's temporary name followed by an ended process's id, alone or with
    // a suffix after a dot.
    const std::vector<std::string> leftovers = {"profile.ini.tmp" + ended,
                                                "profile.ini.tmp" + ended + ".lock",
                                                "profile.ini.tmp" + ended + ".qLpToP"};
    // Kept are the files of a running process, a name with no id, an id followed by other
    // characters, another profile's temporary file, and a backup. Removal needs the exact profile
    // name, a whole id, and an ended process.
    const std::vector<std::string> kept = {
        "profile.ini.tmp" + live, "profile.ini.tmp" + live + ".lock",
        "profile.ini.tmp",        "profile.ini.tmp" + ended + "x",
        "other.ini.tmp" + ended,  "profile.ini.bak"};
    for (const std::vector<std::string>& names : {leftovers, kept}) {
        for (const std::string& name : names) {
            std::ofstream(dir / name) << "[Vivadezi]\n";
        }
    }

    Profile profile(dir / "profile.ini");
    profile.writeString("fromName", "Ann");
    profile.commit();
    // The child is killed and reaped only after commit, so it ran through the whole save; waitpid
    // stops it from lingering unreaped.
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);

    for (const std::string& name : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    }
    // The save itself succeeded despite the leftovers around it.
    EXPECT_EQ(Profile(dir / "profile.ini").readString("fromName"), "Ann");
}
