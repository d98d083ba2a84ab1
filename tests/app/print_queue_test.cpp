// Printing a thread to a real printer queue: a private CUPS scheduler with a PDF queue (see
// common/cups_scheduler.h), the queue chosen as the printer and no output file, through the main
// window's print command. The job must come out of the queue as a PDF file of as many pages as
// the same thread printed to a file; a queue that is stopped or rejects jobs gives the printer
// error box, keeps no job and prints the thread once it takes jobs again.
//
// The scheduler starts before anything asks the printing system (which reads CUPS_SERVER once),
// so these tests are a program of their own. Where it cannot start, they are skipped, saying why.

#include "app_fixture.h"

#include "common/cups_scheduler.h"
#include "common/pdf_reader.h"

#include <fstream>
#include <map>

namespace {

class SchedulerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        scheduler = std::make_unique<testing_support::CupsScheduler>();
        started = scheduler->start();
        if (started && !scheduler->usesCupsPdf()) {
            std::cout << "cups-pdf runs only as root and in a mount namespace of its own: the "
                         "queues keep each job's document with the test's own backend\n";
        }
    }
    void TearDown() override {
        if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) {
            scheduler->keepFolder();
        }
        scheduler.reset();
    }

    std::unique_ptr<testing_support::CupsScheduler> scheduler;
    bool started = false;
};

SchedulerEnvironment* const kScheduler = static_cast<SchedulerEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new SchedulerEnvironment));

// A mailbox of one thread of three long messages: several printed pages.
void WriteThread(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    const char* senders[] = {"Ann Berg <ann@example.org>", "Bob Costa <bob@example.net>",
                             "Cy Dubois <cy@example.com>"};
    for (int m = 0; m < 3; ++m) {
        out << "From seeds-bounces@lists.example.org  Mon Nov  2 0" << m + 1
            << ":00:00 2026\n"
               "Date: Mon, 02 Nov 2026 0"
            << m + 1
            << ":00:00 +0000\n"
               "From: "
            << senders[m]
            << "\n"
               "Sender: seeds-bounces@lists.example.org\n"
               "Subject: "
            << (m == 0 ? "" : "Re: ") << "Seed swap\n\n";
        for (int line = 1; line <= 70; ++line) {
            out << "Message " << m + 1 << ", line " << line << " of the seed swap plans.\n";
        }
        out << "\n";
    }
}

class PrintQueueTest : public AppTest {
protected:
    const std::string kQueue = "garden-printer";

    void SetUp() override {
        if (!kScheduler->started) {
            GTEST_SKIP() << "The CUPS scheduler could not start, so printing to a real queue is "
                            "not tested: "
                         << kScheduler->scheduler->why();
        }
    }

    testing_support::CupsScheduler& scheduler() { return *kScheduler->scheduler; }

    // Starts the program on the thread with `printer` as its printer, and selects the thread.
    MainWindow& startOnThread(const std::string& printer) {
        std::filesystem::create_directories(dir / "mail");
        WriteThread(dir / "mail" / "seeds.txt");
        writeProfile({{"confirmClose", 0}}, {{"psdSetupPrinter", printer}});
        MainWindow& window = startAndRead({"-d", (dir / "mail").string() + "/"});
        const std::vector<QString> lists = labels();
        EXPECT_EQ(lists.size(), 1u);
        if (!lists.empty()) {
            const std::vector<QString> threads = labels(node({lists[0]}));
            EXPECT_EQ(threads.size(), 1u);
            if (!threads.empty()) {
                click(node({lists[0], threads[0]}));
            }
        }
        return window;
    }

    // The pages of the thread printed to a PDF file instead: what the queue must put out.
    int pagesPrintedToAFile(MainWindow& window) {
        platform::PrinterSetup setup = g_settings->printerSetup();
        const platform::PrinterSetup printer = setup;
        setup.outputFile = (dir / "thread.pdf").string();
        g_settings->setPrinterSetup(setup);
        window.dispatchCommand(10302);
        g_settings->setPrinterSetup(printer);
        return pdf::PageCount(dir / "thread.pdf");
    }
};

TEST_F(PrintQueueTest, AThreadPrintedToAQueueComesOutOfItAsAPdfFile) {
    ASSERT_TRUE(scheduler().addQueue(kQueue)) << scheduler().logTail();
    MainWindow& window = startOnThread(kQueue);
    ASSERT_TRUE(g_settings->hasPrinter());
    const int pages = pagesPrintedToAFile(window);
    ASSERT_GT(pages, 1);

    window.dispatchCommand(10302); // File > Print > Print current thread
    EXPECT_TRUE(messageTexts().empty()) << "the program reported a failure";
    EXPECT_FALSE(g_printing);

    ASSERT_TRUE(scheduler().waitUntilDone(kQueue)) << scheduler().logTail();
    const std::vector<testing_support::CupsScheduler::Job> jobs = scheduler().jobs(kQueue);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << scheduler().logTail();
    EXPECT_EQ(jobs[0].title, "seeds-bounces@lists.example.org"); // the document's name
    const std::vector<std::filesystem::path> files = scheduler().pdfFiles();
    ASSERT_EQ(files.size(), 1u) << scheduler().logTail();
    EXPECT_EQ(pdf::PageCount(files[0]), pages);
}

// The options the user saved for the printer (the lpoptions command's) go with the job, as with
// the system's own lp: those of the queue, or those of the instance named after its "/", with
// the paper chosen in page set-up over a paper saved there.
TEST_F(PrintQueueTest, TheOptionsSavedForThePrinterOrItsInstanceGoWithTheJob) {
    ASSERT_TRUE(scheduler().addQueue(kQueue));
    std::ofstream(scheduler().lpoptionsFile())
        << "Dest " << kQueue << " sides=two-sided-long-edge PageSize=Letter\n"
        << "Dest " << kQueue << "/booklet sides=two-sided-short-edge number-up=2 media=Letter\n";
    struct Case {
        std::string printer;
        const char* sides;
        const char* numberUp;
    };
    const Case cases[] = {
        {kQueue, "two-sided-long-edge", "1"},
        {kQueue + "/booklet", "two-sided-short-edge", "2"},
    };
    MainWindow& window = startOnThread(kQueue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        platform::PrinterSetup setup = g_settings->printerSetup();
        setup.printerName = c.printer;
        setup.paper = "A5";
        g_settings->setPrinterSetup(setup);
        const std::size_t jobsBefore = scheduler().jobs(kQueue).size();

        window.dispatchCommand(10302);
        EXPECT_TRUE(messageTexts().empty()) << "the program reported a failure";
        ASSERT_TRUE(scheduler().waitUntilDone(kQueue)) << scheduler().logTail();
        const auto jobs = scheduler().jobs(kQueue);
        ASSERT_EQ(jobs.size(), jobsBefore + 1);
        const std::map<std::string, std::string> job = scheduler().jobAttributes(jobs.back().id);
        EXPECT_EQ(job.count("sides") ? job.at("sides") : "(none)", c.sides);
        EXPECT_EQ(job.count("number-up") ? job.at("number-up") : "(none)", c.numberUp);
        EXPECT_EQ(job.count("media") ? job.at("media") : "(none)", "A5");
        EXPECT_EQ(job.count("PageSize"), 0u);
    }
    std::filesystem::remove(scheduler().lpoptionsFile());
}

// A queue that does not take jobs now gives the printer error box at once, with the reason; no
// job waits in it to come out later, and once it takes jobs again the same thread prints.
TEST_F(PrintQueueTest, AQueueThatIsStoppedOrRejectsJobsGivesTheErrorBoxAndKeepsNoJob) {
    struct Case {
        const char* name;
        const char* stop;  // the command that stops it taking jobs, with the reason it gives
        const char* start; // and the one that undoes it
        const char* said;  // what the box says of it
    };
    const Case cases[] = {
        {"stopped", "cupsdisable -r 'Paper jam in tray 2'", "cupsenable",
         "is stopped: Paper jam in tray 2"},
        {"rejecting jobs", "cupsreject -r 'Out of toner'", "cupsaccept",
         "is not accepting jobs: Out of toner"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(scheduler().addQueue(kQueue + "-" + c.start));
    }
    MainWindow& window = startOnThread(kQueue + "-" + cases[0].start);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string queue = kQueue + "-" + c.start;
        platform::PrinterSetup setup = g_settings->printerSetup();
        setup.printerName = queue;
        g_settings->setPrinterSetup(setup);
        const std::size_t filesBefore = scheduler().pdfFiles().size();
        ASSERT_EQ(scheduler().run(std::string(c.stop) + " " + queue), 0);
        dialogs.clear();

        window.dispatchCommand(10302);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text.toStdString(),
                  "Printer error[3221225477]StartDoc function returned error code, printing "
                  "aborted!\n\nThe printer \"" +
                      queue + "\" " + c.said);
        EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Error);
        EXPECT_FALSE(g_printing);
        EXPECT_TRUE(scheduler().jobs(queue).empty()) << "a job waits to be printed later";

        ASSERT_EQ(scheduler().run(std::string(c.start) + " " + queue), 0);
        dialogs.clear();
        window.dispatchCommand(10302);
        EXPECT_TRUE(messageTexts().empty());
        ASSERT_TRUE(scheduler().waitUntilDone(queue)) << scheduler().logTail();
        const auto jobs = scheduler().jobs(queue);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << scheduler().logTail();
        EXPECT_EQ(scheduler().pdfFiles().size(), filesBefore + 1);
    }
}

} // namespace
