#include "app/Screenshots.h"

#include "app/TForm1.h"
#include "app/TForm4.h"
#include "link/OperationUi.h"
#include "link/RequestEngine.h"
#include "link/SafeFile.h"
#include "status/StatusView.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QUrl>
#include <QWidget>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace zvk::screenshots {

QString fileName(const QDateTime& at, int tab) {
    return at.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss_")) + QString::number(tab) +
           QStringLiteral(".jpg");
}

QString folder(const QString& appDir, const QString& controllerId) {
    return appDir + QStringLiteral("/PRINT_SCREEN/") + controllerId;
}

QImage grabWindowArea(const QWidget& window) {
    const QRect area = window.frameGeometry();
    QImage picture(area.size(), QImage::Format_RGB888);
    picture.fill(Qt::black);
    QScreen* screen = window.screen();
    if (!screen || picture.isNull())
        return picture;
    const QRect onScreen = area.intersected(screen->geometry());
    if (onScreen.isEmpty())
        return picture;
    // With window 0 the offset is taken on the screen itself.
    const QPoint offset = onScreen.topLeft() - screen->geometry().topLeft();
    const QPixmap shot = screen->grabWindow(0, offset.x(), offset.y(), onScreen.width(), onScreen.height());
    QPainter painter(&picture);
    // A high-density screen gives more pixels than the logical area; the picture keeps the
    // window's logical size.
    painter.drawPixmap(QRect(onScreen.topLeft() - area.topLeft(), onScreen.size()), shot);
    return picture;
}

namespace {

// libjpeg reports a fatal error by calling error_exit, which by default ends the process; this one
// jumps back to the encoder instead.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignoreJpegMessage(j_common_ptr) {}

// Only plain C data lives in this frame, so the jump from onJpegError skips no destructor. On
// success *out holds a malloc'ed buffer of *size bytes.
bool encodeRgb(const unsigned char* pixels, int width, int height, qsizetype stride, unsigned char** out,
               unsigned long* size, char* message) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onJpegError;
    errors.manager.output_message = ignoreJpegMessage;
    errors.message[0] = '\0';
    *out = nullptr;
    *size = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(*out);
        *out = nullptr;
        *size = 0;
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + qsizetype(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray encodeJpeg(const QImage& picture, QString* error) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    if (!encodeRgb(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), &buffer, &size, message)) {
        if (error)
            *error = QString::fromLocal8Bit(message);
        return QByteArray();
    }
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

bool makeFolder(const QString& path, QString* error) {
    if (QDir().mkpath(path) && QFileInfo(path).isDir())
        return true;
    if (error)
        *error =
            QStringLiteral("Не удалось создать папку снимков экрана\n%1").arg(QDir::toNativeSeparators(path));
    return false;
}

bool saveJpeg(const QImage& picture, const QString& path, QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Не удалось записать снимок экрана\n%1\n%2")
                         .arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    QString reason;
    const QByteArray jpeg = encodeJpeg(picture, &reason);
    if (jpeg.isEmpty())
        return fail(QStringLiteral("Ошибка сжатия JPEG: ") + reason);
    QString writeError;
    if (!WriteFileWhole(path, jpeg, &writeError))
        return fail(writeError);
    return true;
}

} // namespace zvk::screenshots

namespace zvk {

ScreenshotSeries::ScreenshotSeries(TForm1& window, RequestEngine& engine, OperationUi& ui,
                                   const StatusView& view, QWidget& busyBar)
    : m_window(window), m_engine(engine), m_ui(ui), m_view(view), m_busyBar(busyBar) {}

void ScreenshotSeries::sBitBtn78Click() {
    // A second click while a series waits for a tab to be painted would interleave two series.
    if (m_capturing)
        return;
    m_capturing = true;
    m_busyBar.show();
    QTabWidget* pages = m_window.pages();
    const int remembered = pages->currentIndex();
    QString error;
    bool anyChosen = false;
    for (int k = 1; k <= TForm4::ScreenshotTabs && error.isEmpty(); ++k) {
        if (!m_window.form4()->screenshotTab(k))
            continue;
        anyChosen = true;
        // A tab not in the tab bar (the firmware tab before the password) cannot be selected: the
        // picture then shows the tab that is selected, under that tab's number.
        QWidget* page = m_window.page(TForm1::Page(k - 1));
        if (pages->indexOf(page) >= 0)
            pages->setCurrentWidget(page);
        captureTab(&error);
    }
    // With no tab chosen in the settings a press still leaves a picture: that of the tab in view.
    if (!anyChosen)
        captureTab(&error);
    // Also after a failure, so the window is left as the user had it.
    pages->setCurrentIndex(remembered);
    m_busyBar.hide();
    m_capturing = false;
    if (!error.isEmpty())
        m_ui.errorBox(error);
}

bool ScreenshotSeries::captureTab(QString* error) {
    // Let the newly selected tab paint, with events running.
    m_engine.Delay(200);

    const QImage picture = screenshots::grabWindowArea(m_window);
    const QString folder = screenshots::folder(m_window.AppDir, m_view.ControllerId);
    if (!screenshots::makeFolder(folder, error))
        return false;
    m_lastFolder = folder + QLatin1Char('/');
    const int tab = m_window.pageNumber(m_window.pages()->currentWidget());
    const QString path = m_lastFolder + screenshots::fileName(QDateTime::currentDateTime(), tab);
    if (!screenshots::saveJpeg(picture, path, error))
        return false;
    // Where the picture went, so the engineer need not look for it.
    m_ui.setStatusPanel(1, savedText(path));
    return true;
}

QString ScreenshotSeries::savedText(const QString& path) {
    return QStringLiteral(" Снимок экрана сохранён в файл ") + QDir::toNativeSeparators(path);
}

QString ScreenshotSeries::lastScreenshotFolder() const {
    // Before the first capture there is no last folder yet; the pictures' own folder is the one the
    // engineer looks for, not the root of the disk.
    return m_lastFolder.isEmpty() ? m_window.AppDir + QStringLiteral("/PRINT_SCREEN/") : m_lastFolder;
}

void ScreenshotSeries::sBitBtn79Click() {
    const QString folder = lastScreenshotFolder();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        m_ui.errorBox(QStringLiteral("Не удалось открыть папку\n") + folder);
}

} // namespace zvk
