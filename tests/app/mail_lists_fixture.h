// Mailing lists written by the test, one small file per day, so that the windows that show a
// list's files (digest information, file filter) and search its messages (find) can be driven
// over files of known dates.
#pragma once

#include "app_fixture.h"

#include "windows/digest_info_window.h"
#include "windows/window_driver.h"

#include <QLabel>

#include <ctime>
#include <fstream>
#include <string>
#include <utime.h>
#include <vector>

struct MailMessage {
    std::string subject;
    std::string from;
    std::string body = "Some text.";
    std::string list = kGardenList;
    std::string moreHeaders; // whole lines, each ended by "\n"

    static inline const std::string kGardenList = "garden@lists.example.org";
    static inline const std::string kChessList = "chess@lists.example.org";
};

class MailListsTest : public AppTest {
protected:
    MailListsTest() { std::filesystem::create_directories(mailDirectory()); }

    std::filesystem::path mailDirectory() const { return dir / "mail"; }

    // Writes a mailbox file of the messages (each one mail of its list), dated `date`; returns
    // its path.
    std::string writeMail(const std::string& name, YmdDate date,
                          const std::vector<MailMessage>& messages) {
        const std::string path = (mailDirectory() / name).string();
        std::ofstream out(path, std::ios::binary);
        for (const MailMessage& message : messages) {
            out << "From " << message.from << " Mon May  3 10:00:00 1999\n"
                << "Date: Mon, 3 May 1999 10:00:00 +0100\n"
                << "From: " << message.from << "\n"
                << "Sender: " << message.list << "\n"
                << "Subject: " << message.subject << "\n"
                << message.moreHeaders << "\n"
                << message.body << "\n\n";
        }
        out.close();
        setDate(path, date);
        return path;
    }

    // Gives a file a modification time at noon of `date`, local time.
    static void setDate(const std::string& path, YmdDate date) {
        std::tm noon{};
        noon.tm_year = date / 10000 - 1900;
        noon.tm_mon = date / 100 % 100 - 1;
        noon.tm_mday = date % 100;
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        const std::time_t when = std::mktime(&noon);
        struct utimbuf times {
            when, when
        };
        ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
    }

    // Reads every file of the mail directory; threads by subject, messages by date, nothing asks
    // before leaving.
    MainWindow& readMailDirectory() {
        writeProfile({{"primarySubjectSort", 1}, {"secondaryDateSort", 1}, {"confirmClose", 0}});
        return startAndRead({"-d", mailDirectory().string() + "/"});
    }

    // Five files of the garden list (one shared with the chess list) and one of the chess list,
    // read:
    //   g1.txt      1 May 1999   Roses
    //   c1.txt      2 May 1999   chess: Openings, Endgames
    //   g2.txt      3 May 1999   Tulips, Roses
    //   g3.txt      5 May 1999   Seeds
    //   shared.txt  7 May 1999   Compost; chess: Openings
    //   g4.txt     10 May 1999   Tulips
    MainWindow& readGardenAndChess() {
        const std::string chess = MailMessage::kChessList;
        writeMail("g1.txt", 19990501, {{"Roses", "Ada Berg <ada@example.org>"}});
        writeMail("c1.txt", 19990502,
                  {{"Openings", "greta@example.org", "e4", chess,
                    "Reply-To: Chess Club <chess@lists.example.org>\n"},
                   {"Endgames", "hiro@example.org", "Kings", chess}});
        writeMail("g2.txt", 19990503,
                  {{"Tulips", "ben@example.org"}, {"Roses", "carla@example.org"}});
        writeMail("g3.txt", 19990505, {{"Seeds", "ada@example.org"}});
        writeMail("shared.txt", 19990507,
                  {{"Compost", "elif@example.org"}, {"Openings", "femi@example.org", "d4", chess}});
        writeMail("g4.txt", 19990510, {{"Tulips", "dmitri@example.org"}});
        return readMailDirectory();
    }

    // The node of a mailing list, by its sender.
    TreeNode* listNode(const std::string& sender) {
        for (platform::ContainerObject* object : main().treePane()->childrenOf(nullptr)) {
            auto* node = static_cast<TreeNode*>(object);
            if (node->listGroup() && node->listGroup()->sender == sender) {
                return node;
            }
        }
        return nullptr;
    }

    // The subjects of a mailing list's threads as the tree pane shows them.
    std::vector<std::string> threadSubjects(const std::string& sender) {
        std::vector<std::string> subjects;
        if (TreeNode* list = listNode(sender)) {
            for (platform::ContainerObject* object : main().treePane()->childrenOf(list)) {
                subjects.push_back(static_cast<TreeNode*>(object)->subject());
            }
        }
        return subjects;
    }

    // The value the digest information window shows beside "Number of files:".
    static QString FileCountShown(DigestInfoWindow& window) {
        for (int id = DigestInfoWindow::kFirstPairId;; id += 2) {
            auto* label = platform::FindControl<QLabel>(&window, id);
            if (!label) {
                return QString();
            }
            if (label->text() == QStringLiteral("Number of files:")) {
                return platform::FindControl<QLabel>(&window, id + 1)->text();
            }
        }
    }

    // The file names of a mailing list in the store.
    static std::vector<std::string> storedFiles(const std::string& sender) {
        std::lock_guard lock(g_listGroupsMutex);
        std::vector<std::string> names;
        if (const ListGroup* group = g_listGroups.findBySender(sender)) {
            for (const FileEntry* entry : group->files) {
                names.push_back(std::filesystem::path(entry->path).filename().string());
            }
        }
        return names;
    }
};
