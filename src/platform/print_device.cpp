#include "platform/print_device.h"

#include <QDir>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace platform {

namespace {

// The resolution of a PDF file: fine enough that whole-pixel positions look exact.
constexpr int kPdfResolution = 1200;

QPageSize PageSizeFor(const std::string& paper) {
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        const auto pageId = static_cast<QPageSize::PageSizeId>(id);
        if (QPageSize::key(pageId) == QString::fromStdString(paper)) {
            return QPageSize(pageId);
        }
    }
    return QPageSize(QPageSize::A4);
}

// The whole sheet, without margins: the print engine leaves out the page set-up's margins
// itself, so the device must not leave them out a second time.
QPageLayout FullSheet(const PrinterSetup& setup) {
    QPageLayout layout(PageSizeFor(setup.paper),
                       setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // A printer's own minimum margins would otherwise move the sheet's origin.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// The errno of a failure, or a general one when the toolkit left none.
int ErrorOrIo() {
    return errno != 0 ? errno : EIO;
}

// What a file is, for a refusal to replace it.
const char* KindOfFile(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "something else";
}

// What the scheduler says of the queue's state, as its administrator or its driver set it.
QString PrinterStateMessage(const QByteArray& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-message");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    ipp_attribute_t* message =
        response ? ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT) : nullptr;
    const QString text =
        message ? QString::fromUtf8(ippGetString(message, 0, nullptr)).trimmed() : QString();
    ippDelete(response);
    return text;
}

// A printer's name is its queue, and after a "/" the instance of the queue's saved options.
QByteArray QueueName(const std::string& printer) {
    return QByteArray::fromStdString(printer.substr(0, printer.find('/')));
}

QByteArray InstanceName(const std::string& printer) {
    const std::size_t slash = printer.find('/');
    return slash == std::string::npos ? QByteArray()
                                      : QByteArray::fromStdString(printer.substr(slash + 1));
}

// The options saved for the printer (the system's and the user's lpoptions files, for its queue
// or for its instance), as the system's own lp hands them to the queue, with the paper chosen in
// page set-up over them. Returns their number; the caller frees them.
int JobOptions(const std::string& printer, const std::string& paper, cups_option_t** options) {
    const QByteArray queue = QueueName(printer);
    const QByteArray instance = InstanceName(printer);
    int count = 0;
    *options = nullptr;
    if (cups_dest_t* destination =
            cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(),
                             instance.isEmpty() ? nullptr : instance.constData())) {
        for (int i = 0; i < destination->num_options; ++i) {
            count = cupsAddOption(destination->options[i].name, destination->options[i].value,
                                  count, options);
        }
        cupsFreeDests(1, destination);
    }
    // A paper saved under the driver's name for it would compete with the one chosen.
    count = cupsRemoveOption("PageSize", count, options);
    return cupsAddOption("media", paper.c_str(), count, options);
}

} // namespace

PrinterSetup DefaultPrinterSetup() {
    PrinterSetup setup;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        return setup;
    }
    setup.printerName = info.printerName().toStdString();
    setup.paper = QPageSize::key(info.defaultPageSize().id()).toStdString();
    return setup;
}

bool PrinterExists(const std::string& name) {
    return !name.empty() && !QPrinterInfo::printerInfo(QString::fromStdString(name)).isNull();
}

QString OutputFileRefusal(const QString& path, int& error) {
    struct stat status {};
    error = 0;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        error = errno == ENOENT ? 0 : errno;
    } else if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
        return QStringLiteral("not an ordinary file but %1")
            .arg(QLatin1String(KindOfFile(status.st_mode)));
    }
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

PrintDevice::PrintDevice(const PrinterSetup& setup) : setup_(setup) {
    QIODevice* output = nullptr;
    if (!setup.outputFile.empty()) {
        pdfPath_ = QString::fromStdString(setup.outputFile);
        file_ = std::make_unique<QSaveFile>(pdfPath_);
        output = file_.get();
    } else {
        spool_ = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                  QStringLiteral("/vivadezi-print-XXXXXX.pdf"));
        output = spool_.get();
    }
    pdf_ = std::make_unique<QPdfWriter>(output);
    pdf_->setResolution(kPdfResolution);
    pdf_->setPageLayout(FullSheet(setup));
    ascent_ = QFontMetrics(font_, pdf_.get()).ascent();
}

PrintDevice::~PrintDevice() {
    if (documentOpen_) {
        abortDocument();
    }
}

DeviceCapabilities PrintDevice::capabilities() const {
    const QRect sheet = pdf_->pageLayout().fullRectPixels(pdf_->resolution());
    return DeviceCapabilities{sheet.width(), sheet.height(), pdf_->logicalDpiX(),
                              pdf_->logicalDpiY()};
}

bool PrintDevice::fail(int error, const QString& why) {
    lastError_ = error;
    lastErrorText_ = why;
    return false;
}

bool PrintDevice::failOnFile(int error, const QString& why) {
    const QString reason = !why.isEmpty() ? why : QString::fromLocal8Bit(std::strerror(error));
    return fail(error, pdfPath_ + QStringLiteral(": ") + reason);
}

bool PrintDevice::failOnOutput(int error) {
    if (!pdfPath_.isEmpty()) {
        return failOnFile(error);
    }
    return fail(error, spool_->fileName() + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(error)));
}

bool PrintDevice::startDocument(const QString& title) {
    if (documentOpen_) {
        return fail(EBUSY, QStringLiteral("A document is already being printed"));
    }
    lastError_ = 0;
    lastErrorText_.clear();
    title_ = title;
    pdf_->setTitle(title);
    if (!pdfPath_.isEmpty() ? !openOutputFile() : !checkPrinter() || !openSpoolFile()) {
        return false;
    }
    documentOpen_ = true;
    return true;
}

bool PrintDevice::openOutputFile() {
    int refusalError = 0;
    const QString refusal = OutputFileRefusal(pdfPath_, refusalError);
    if (!refusal.isEmpty()) {
        return failOnFile(refusalError, refusal);
    }
    errno = 0;
    if (!file_->open(QIODevice::WriteOnly)) {
        const int error = errno;
        return failOnFile(error != 0 ? error : EIO, error != 0 ? QString() : file_->errorString());
    }
    return true;
}

bool PrintDevice::openSpoolFile() {
    errno = 0;
    if (!spool_->open()) {
        const int error = ErrorOrIo();
        return fail(error, QStringLiteral("%1: %2").arg(
                               QDir::tempPath(), QString::fromLocal8Bit(std::strerror(error))));
    }
    return true;
}

// The printer must exist and take jobs now: a stopped queue would keep the job and print it
// whenever it is started again, long after the user was told that it printed, and a queue
// that rejects jobs would refuse it only after the whole document was drawn.
bool PrintDevice::checkPrinter() {
    const QString name = QString::fromStdString(setup_.printerName);
    if (name.isEmpty()) {
        return fail(ENODEV, QStringLiteral("No printer is chosen"));
    }
    const QByteArray queue = QueueName(setup_.printerName);
    const QByteArray instance = InstanceName(setup_.printerName);
    cups_dest_t* destination = cupsGetNamedDest(
        CUPS_HTTP_DEFAULT, queue.constData(), instance.isEmpty() ? nullptr : instance.constData());
    if (!destination) {
        QString why = QStringLiteral("The printer \"%1\" was not found").arg(name);
        if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
            why += QStringLiteral(": ") + QString::fromUtf8(cupsLastErrorString());
        }
        return fail(ENODEV, why);
    }
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", destination->num_options, destination->options);
    const char* state =
        cupsGetOption("printer-state", destination->num_options, destination->options);
    const bool refusing = accepting && std::strcmp(accepting, "false") == 0;
    const bool stopped = state && std::atoi(state) == IPP_PSTATE_STOPPED;
    cupsFreeDests(1, destination);
    if (!refusing && !stopped) {
        return true;
    }
    QString why = QStringLiteral("The printer \"%1\" %2")
                      .arg(name, refusing ? QStringLiteral("is not accepting jobs")
                                          : QStringLiteral("is stopped"));
    // The reason its administrator gave ("Paper jam in tray 2"), when there is one.
    const QString reason = PrinterStateMessage(queue);
    if (!reason.isEmpty()) {
        why += QStringLiteral(": ") + reason;
    }
    return fail(EAGAIN, why);
}

bool PrintDevice::startPage() {
    if (!documentOpen_ || pageOpen_) {
        return fail(EINVAL, QStringLiteral("No document is open, or a page already is"));
    }
    errno = 0;
    if (!painting_) {
        // The toolkit opens the first page when painting begins.
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(pdf_.get())) {
            return failOnOutput(ErrorOrIo());
        }
        painting_ = true;
    } else if (!pdf_->newPage()) {
        return failOnOutput(ErrorOrIo());
    }
    pageOpen_ = true;
    painter_->setFont(font_);
    return true;
}

bool PrintDevice::endPage() {
    if (!pageOpen_) {
        return fail(EINVAL, QStringLiteral("No page is open"));
    }
    pageOpen_ = false;
    return true;
}

bool PrintDevice::endDocument() {
    if (!documentOpen_) {
        return fail(EINVAL, QStringLiteral("No document is open"));
    }
    errno = 0;
    const bool painted = painting_;
    const bool painterEnded = !painting_ || painter_->end();
    const int paintError = painterEnded ? 0 : ErrorOrIo();
    painting_ = false;
    pageOpen_ = false;
    documentOpen_ = false;
    if (!painted || !painterEnded) {
        dropOutput();
        return painterEnded ? true : failOnOutput(paintError);
    }
    if (!pdfPath_.isEmpty()) {
        // The toolkit reports no failed write of a PDF file; the file does, when it is
        // committed. The file keeps the end of the document in its buffer, and a write of it
        // that failed when the file is committed would go unnoticed, so it is written out first.
        if (!file_->flush()) {
            const int error = ErrorOrIo();
            dropOutput();
            return failOnFile(error);
        }
        if (!file_->commit()) {
            return failOnFile(ErrorOrIo());
        }
        return true;
    }
    return sendToPrinter();
}

// Hands the finished document to the printer's queue; the spool file goes either way.
bool PrintDevice::sendToPrinter() {
    if (!spool_->flush()) {
        const int error = ErrorOrIo();
        failOnOutput(error);
        dropOutput();
        return false;
    }
    const QByteArray path = QFile::encodeName(spool_->fileName());
    const QByteArray queue = QueueName(setup_.printerName);
    const QByteArray title = title_.toUtf8();
    cups_option_t* options = nullptr;
    const int optionCount = JobOptions(setup_.printerName, setup_.paper, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), path.constData(),
                                   title.constData(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    const QString refusal = QString::fromUtf8(cupsLastErrorString());
    dropOutput();
    if (job == 0) {
        return fail(EIO, QStringLiteral("The printer \"%1\" did not take the job: %2")
                             .arg(QString::fromStdString(setup_.printerName), refusal));
    }
    return true;
}

// Forgets what was written: the spool file is removed, a file being written is dropped (an
// older file of that name stays as it was).
void PrintDevice::dropOutput() {
    if (file_ && file_->isOpen()) {
        file_->cancelWriting();
        file_->commit(); // removes what was written
    }
    if (spool_ && spool_->isOpen()) {
        spool_->remove();
    }
}

void PrintDevice::abortDocument() {
    if (painter_ && painter_->isActive()) {
        painter_->end();
    }
    dropOutput();
    painting_ = false;
    pageOpen_ = false;
    documentOpen_ = false;
}

void PrintDevice::setFont(const QFont& font) {
    font_ = font;
    ascent_ = QFontMetrics(font_, pdf_.get()).ascent();
    if (painter_ && painter_->isActive()) {
        painter_->setFont(font_);
    }
}

QFontMetrics PrintDevice::fontMetrics() const {
    return QFontMetrics(font_, pdf_.get());
}

void PrintDevice::textOut(int x, int y, const QString& text) {
    if (!pageOpen_) {
        return;
    }
    painter_->drawText(x, y + ascent_, text);
}

} // namespace platform

std::atomic<bool> g_printing{false};
