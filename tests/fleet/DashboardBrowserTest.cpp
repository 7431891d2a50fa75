// The dashboard in a real browser: Debian's headless Chromium, driven over WebDriver, against the
// service in this process with controllers on real sockets. The table fills and follows what the
// controllers send without a reload, a controller's page shows the tool's status groups and draws
// its charts, a screen reader gets named headers and labelled controls, and a peer that needs a
// token is asked for one. Screenshots go to the test's output folder.

#include "FleetFixture.h"
#include "HttpClient.h"
#include "StoredBlocks.h"
#include "WebDriver.h"
#include "fleet/SqliteStore.h"

#include <QDir>
#include <QJsonArray>

using namespace zvk;
using namespace zvk::fleet;
using namespace zvk::test;

namespace {

// Drives the dashboard in headless Chromium over WebDriver against the service this process runs,
// with TcpClient controllers answering on real sockets. The DashboardBrowser fixture skips each
// test when WebDriver::missing gives a reason. Each test calls seed, which writes straight to the
// SQLite store, before startService, and only then openBrowser, which needs the running service's
// port. Page state is read back by running JavaScript through browser.execute, or by
// browser.waitFor, which waits for a script to return true within a timeout. Screenshots are
// written under OutputDir, the folder given by ZVK_TEST_OUTPUT_DIR.
const QString OutputDir = QStringLiteral(ZVK_TEST_OUTPUT_DIR);

// The texts of the table's rows as drawn, by controller.
const char* const RowsScript = R"(
    const out = {};
    for (const tr of document.querySelectorAll('#fleet-body tr[data-id]'))
        out[tr.dataset.id] = [...tr.cells].map((c) => c.textContent);
    return out;)";

// Pixels of a canvas close to a colour: how many, and how far apart they lie.
const char* const PixelsScript = R"(
    const [id, r, g, b] = arguments;
    const canvas = document.getElementById(id);
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0, left = canvas.width, right = -1;
    for (let i = 0; i < data.length; i += 4) {
        if (Math.abs(data[i] - r) < 10 && Math.abs(data[i + 1] - g) < 10 && Math.abs(data[i + 2] - b) < 10) {
            ++count;
            const x = (i / 4) % canvas.width;
            left = Math.min(left, x);
            right = Math.max(right, x);
        }
    }
    return {count, spread: right - left, width: canvas.width};)";

// "#ff6464" as a computed style gives it: "rgb(255, 100, 100)".
QString rgbOf(const QString& hex) {
    // Reads two hex digits at offsets 1, 3 and 5, so hex must be # followed by six digits. For
    // #ff6464 that gives 255, 100 and 100.
    const auto part = [&](int at) { return hex.mid(at, 2).toInt(nullptr, 16); };
    return QStringLiteral("rgb(%1, %2, %3)").arg(part(1)).arg(part(3)).arg(part(5));
}

// Only id and seenMs are set; every other field keeps ControllerUpdate's defaults.
ControllerUpdate known(qint32 id, qint64 seenMs) {
    ControllerUpdate u;
    u.id = id;
    u.seenMs = seenMs;
    return u;
}

} // namespace

// Adds a WebDriver browser to FleetFixture's service and controllers, with helpers that read the
// table's drawn rows, wait on their count and save screenshots.
class DashboardBrowser : public FleetFixture {
protected:
    // GTEST_SKIP in SetUp skips the test body when WebDriver::missing reports no usable browser or
    // driver, with its reason as the message.
    void SetUp() override {
        FleetFixture::SetUp();
        if (const QString why = WebDriver::missing(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    // The browser is stopped first, before FleetFixture's own teardown runs.
    void TearDown() override {
        browser.stop();
        FleetFixture::TearDown();
    }

    // An ASSERT in a void helper only returns from the helper. The calling test carries on and
    // fails at its next check that needs the page.
    void openBrowser(const QString& rest = {}) {
        QString error;
        ASSERT_TRUE(browser.start(&error)) << error.toStdString();
        ASSERT_TRUE(browser.navigate(url(rest), &error)) << error.toStdString();
    }
    // The page is loaded from the loopback address on the service's HTTP port, with rest after the
    // slash. A hash route such as #/controller/42 therefore opens that view directly, and
    // startService must already have run.
    QString url(const QString& rest = {}) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(service->httpPort()).arg(rest);
    }
    // Maps each drawn row's data-id to its cells' texts. Rows the table has not drawn are absent.
    QJsonObject rows() { return browser.execute(QString::fromLatin1(RowsScript)).toObject(); }
    // An unknown id gives an empty list, so a size check on the result catches a missing row.
    QStringList row(const QString& id) {
        QStringList out;
        for (const QJsonValue& v : rows().value(id).toArray())
            out << v.toString();
        return out;
    }
    // Counts only drawn rows that have a data-id, and waits for exactly n rather than at least n.
    bool waitRows(int n, int timeoutMs = 10000) {
        return browser.waitFor(
            QStringLiteral("return document.querySelectorAll('#fleet-body tr[data-id]').length === %1").arg(n),
            timeoutMs);
    }
    // The PNG signature check catches a failed screenshot before anything is written. The file's
    // path is recorded as a test property in gtest's output.
    void saveScreenshot(const QString& name) {
        const QByteArray png = browser.screenshot();
        ASSERT_TRUE(png.startsWith("\x89PNG")) << "no screenshot";
        ASSERT_TRUE(QDir().mkpath(OutputDir));
        QFile file(QDir(OutputDir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
        RecordProperty("screenshot", file.fileName().toStdString());
    }
    // Writes n controllers straight into the store, each with blocks every minute for the last
    // `minutes` minutes, before the service starts.
    void seed(qint32 firstId, int n, int minutes) {
        QString error;
        auto store = SqliteStore::open(config.db, &error);
        ASSERT_TRUE(store) << error.toStdString();
        // Controllers were last seen a second before now. Blocks run oldest first, from minutes
        // minutes ago to one minute ago, so 120 gives 120 blocks spanning two hours.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        StoreBatch batch;
        for (qint32 id = firstId; id < firstId + n; ++id) {
            batch.controllers.append(known(id, now - 1000));
            for (int m = minutes; m >= 1; --m)
                batch.blocks.append(fleet::test::decodedBlock(id, now - m * 60000, m));
        }
        ASSERT_TRUE(store->write(batch, nullptr));
    }

    WebDriver browser;
};

TEST_F(DashboardBrowser, TheTableFillsAndFollowsTheControllersWithoutAReload) {
    startService();
    // Each client uses its own loopback address, so the Адрес column tells the rows apart.
    TcpClient a(port());
    TcpClient b(port(), "127.0.0.2");
    TcpClient quiet(port(), "127.0.0.3");
    // Box 1 at 11 and 12 degrees, 12 on average; 30 and 31; 18 and 19.
    a.answerStatus(siteBlock(1001, 11).set(103, 12).reply() + "\r\n");
    // The test expects clearing bit 0x0010 of the value given to siteBlock to raise the box 1 door
    // alarm.
    b.answerStatus(siteBlock(2002, 30, 0x0FFA & ~0x0010).set(103, 31).reply() + "\r\n"); // its door open
    quiet.answerStatus(siteBlock(3003, 18).set(103, 19).reply() + "\r\n");
    // Waiting until 3003's first block is stored before clearing onLine makes sure it answered
    // once before going quiet.
    ASSERT_TRUE(waitBlocks(3003, 1));
    quiet.onLine = nullptr; // answers once, then nothing

    openBrowser();
    // The rows can appear before 1001's poll cell has a time, hence the second wait for it to
    // leave —.
    ASSERT_TRUE(waitRows(3)) << QJsonDocument(rows()).toJson().toStdString();
    ASSERT_TRUE(browser.waitFor(QStringLiteral("return document.querySelector('#fleet-body tr[data-id=\"1001\"] td.c-poll')"
                                               ".textContent !== '—'")));
    const QStringList first = row(QStringLiteral("1001"));
    // Cells by index: 1 link state, 2 address, 5 firmware version, 6 T1, 9 the three phase
    // voltages, and 11 alarms, which shows — when none stands.
    ASSERT_EQ(first.size(), 12);
    EXPECT_EQ(first[1], QStringLiteral("на связи"));
    EXPECT_EQ(first[2], QStringLiteral("127.0.0.1"));
    EXPECT_EQ(first[5], QStringLiteral("20.20.1"));
    EXPECT_EQ(first[6], QStringLiteral("12")) << "box 1's average";
    EXPECT_EQ(first[9], QStringLiteral("228 / 229 / 231"));
    EXPECT_EQ(first[11], QStringLiteral("—"));
    EXPECT_EQ(row(QStringLiteral("2002"))[2], QStringLiteral("127.0.0.2"));

    // The alarm that stood from the start, in the status tabs' colour.
    const QJsonArray chip = browser
                                .execute(QStringLiteral("const c = document.querySelector('#fleet-body tr[data-id=\"2002\"] .chip');"
                                                        "return [c.textContent, getComputedStyle(c).backgroundColor];"))
                                .toArray();
    EXPECT_EQ(chip.at(0).toString(), QStringLiteral("Дверь открыта (бокс 1)"));
    // rgb(255, 100, 100) is the computed form of #ff6464.
    EXPECT_EQ(chip.at(1).toString(), QStringLiteral("rgb(255, 100, 100)"));

    // The door of 1001 opens: its row shows it within seconds, from the event stream, on the same page.
    browser.execute(QStringLiteral("window.samePage = true;"));
    a.answerStatus(siteBlock(1001, 11, 0x0FFA & ~0x0010).set(103, 12).reply() + "\r\n");
    EXPECT_TRUE(browser.waitFor(QStringLiteral("const c = document.querySelector('#fleet-body tr[data-id=\"1001\"] .chip');"
                                               "return c && c.textContent === 'Дверь открыта (бокс 1)'"),
                                8000))
        << row(QStringLiteral("1001")).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(browser.waitFor(QStringLiteral("return document.getElementById('alarm-news').textContent"
                                               ".includes('1001 — Дверь открыта (бокс 1)')"),
                                5000))
        << browser.execute(QStringLiteral("return document.getElementById('alarm-news').textContent")).toString().toStdString();
    EXPECT_TRUE(browser.execute(QStringLiteral("return window.samePage === true")).toBool()) << "the page was reloaded";

    // The controller that fell silent: its age turns stale after two poll periods, then it is gone.
    EXPECT_TRUE(browser.waitFor(QStringLiteral("const c = document.querySelector('#fleet-body tr[data-id=\"3003\"] td.c-age');"
                                               "return c.classList.contains('stale') && c.textContent.endsWith('(устарело)')"),
                                8000))
        << row(QStringLiteral("3003")).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(browser.execute(QStringLiteral("return getComputedStyle(document.querySelector("
                                             "'#fleet-body tr[data-id=\"3003\"] td.c-age')).backgroundColor"))
                  .toString(),
              QStringLiteral("rgb(255, 255, 0)"));
    // After the yellow stale age, the row gains the offline class and its link state becomes нет
    // связи.
    EXPECT_TRUE(browser.waitFor(QStringLiteral("return document.querySelector('#fleet-body tr[data-id=\"3003\"]')"
                                               ".classList.contains('offline')"),
                                10000));
    EXPECT_EQ(row(QStringLiteral("3003"))[1], QStringLiteral("нет связи"));

    // Filters and sorting.
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("#filter-alarms"))));
    EXPECT_TRUE(waitRows(2));
    EXPECT_TRUE(rows().contains(QStringLiteral("1001")) && rows().contains(QStringLiteral("2002")));
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("#filter-alarms"))));
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("#filter-online"))));
    EXPECT_TRUE(waitRows(2));
    EXPECT_FALSE(rows().contains(QStringLiteral("3003")));
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("#filter-online"))));
    ASSERT_TRUE(browser.sendKeys(browser.find(QStringLiteral("#filter-text")), QStringLiteral("127.0.0.2")));
    EXPECT_TRUE(waitRows(1));
    EXPECT_TRUE(rows().contains(QStringLiteral("2002")));
    // Setting value from a script fires no input event, so one is dispatched to make the table
    // filter again.
    browser.execute(QStringLiteral("const f = document.getElementById('filter-text'); f.value = '';"
                                   "f.dispatchEvent(new Event('input'));"));
    EXPECT_TRUE(waitRows(3));
    const QString idOrder = QStringLiteral("return [...document.querySelectorAll('#fleet-body tr[data-id]')]"
                                           ".map((tr) => tr.dataset.id).join(',')");
    // Rows start in ascending id order. A click on the id header's button reverses the order and
    // sets aria-sort, and a click on the T1 header sorts by that column ascending.
    EXPECT_EQ(browser.execute(idOrder).toString(), QStringLiteral("1001,2002,3003"));
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("th[data-key=\"id\"] button"))));
    EXPECT_EQ(browser.execute(idOrder).toString(), QStringLiteral("3003,2002,1001"));
    EXPECT_EQ(browser.execute(QStringLiteral("return document.querySelector('th[data-key=\"id\"]').getAttribute('aria-sort')"))
                  .toString(),
              QStringLiteral("descending"));
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("th[data-key=\"t1\"] button"))));
    EXPECT_EQ(browser.execute(idOrder).toString(), QStringLiteral("1001,3003,2002")) << "12, 19 and 31 degrees";
    saveScreenshot(QStringLiteral("dashboard-fleet.png"));
}

TEST_F(DashboardBrowser, AControllerPageShowsTheStatusGroupsAndDrawsItsCharts) {
    // 120 minutes of blocks for controller 42, so the hour preset and the export both have a full
    // hour of data.
    seed(42, 1, 120);
    startService();
    openBrowser(QStringLiteral("#/controller/42"));
    // Eight groups in the first tab mean the status has loaded; the page text is printed if it
    // never does.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("return document.querySelectorAll('#status-tabs .tab-1 .group').length === 8")))
        << browser.execute(QStringLiteral("return document.getElementById('main').innerText")).toString().toStdString();
    EXPECT_EQ(browser.execute(QStringLiteral("return document.getElementById('controller-title').textContent")).toString(),
              QStringLiteral("Контроллер 42"));

    // Every group of the tool's first tab, cell by cell, with the API's texts and colours.
    HttpClient api(service->httpPort());
    const auto detail = api.get("/api/controllers/42");
    ASSERT_TRUE(detail);
    // The API's first tab is the reference. Each group's caption is the key to the drawn groups,
    // and rows and cells are compared in order.
    const QJsonArray groups = detail->json().value(QStringLiteral("tabs")).toArray().at(0).toObject()
                                  .value(QStringLiteral("groups")).toArray();
    ASSERT_EQ(groups.size(), 8);
    const QJsonObject shown = browser.execute(QStringLiteral(R"(
        const out = {};
        for (const g of document.querySelectorAll('#status-tabs .tab-1 .group')) {
            out[g.querySelector('h4').textContent] = [...g.querySelectorAll('tbody tr')].map((tr) =>
                [...tr.cells].map((c) => [c.textContent, getComputedStyle(c).backgroundColor]));
        }
        return out;)")).toObject();
    for (const QJsonValue& gv : groups) {
        const QJsonObject g = gv.toObject();
        const QString caption = g.value(QStringLiteral("caption")).toString();
        ASSERT_TRUE(shown.contains(caption)) << caption.toStdString();
        const QJsonArray rowsShown = shown.value(caption).toArray();
        const QJsonArray rowsSent = g.value(QStringLiteral("rows")).toArray();
        ASSERT_EQ(rowsShown.size(), rowsSent.size()) << caption.toStdString();
        for (qsizetype r = 0; r < rowsSent.size(); ++r) {
            const QJsonArray cells = rowsSent[r].toObject().value(QStringLiteral("cells")).toArray();
            const QJsonArray colours = rowsSent[r].toObject().value(QStringLiteral("colours")).toArray();
            for (qsizetype c = 0; c < cells.size(); ++c) {
                const QJsonArray cell = rowsShown[r].toArray().at(c).toArray();
                EXPECT_EQ(cell.at(0).toString(), cells[c].toString()) << caption.toStdString() << " row " << r;
                // Colours are compared only where the API gives one as a string; other cells'
                // backgrounds are not checked.
                if (colours[c].isString()) {
                    EXPECT_EQ(cell.at(1).toString(), rgbOf(colours[c].toString())) << caption.toStdString() << " row " << r;
                }
            }
        }
    }

    // The charts of the last hour: the first sensor of box 1 across the plot, the heater's lane lit.
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("button[data-preset=\"3600\"]"))));
    // Blocks a minute apart: 59 to 61 of them in an hour, whichever way the minute falls.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("return /^Точек: (59|60|61)\\./.test(document.getElementById('chart-status').textContent)")))
        << browser.execute(QStringLiteral("return document.getElementById('chart-status').textContent")).toString().toStdString();
    // PixelsScript counts the pixels within 10 of each channel of the given colour and measures
    // their horizontal extent. 0x1f77b4 is the colour the test looks for in T1 - 1's line.
    const QJsonObject t1 = browser.execute(QString::fromLatin1(PixelsScript),
                                           {QStringLiteral("chart-temps"), 0x1f, 0x77, 0xb4}).toObject();
    EXPECT_GT(t1.value(QStringLiteral("count")).toInt(), 150) << "T1 - 1 is drawn";
    // A spread of more than two thirds of the canvas width means the line crosses most of the
    // plot, not a short stretch.
    EXPECT_GT(t1.value(QStringLiteral("spread")).toInt(), t1.value(QStringLiteral("width")).toInt() * 2 / 3);
    const QJsonObject heater = browser.execute(QString::fromLatin1(PixelsScript),
                                               {QStringLiteral("chart-states"), 0xc8, 0x1e, 0x1e}).toObject();
    EXPECT_GT(heater.value(QStringLiteral("count")).toInt(), 1000) << "Нагреватель 1 is on throughout";
    const QString label = browser.execute(QStringLiteral("return document.getElementById('chart-temps').getAttribute('aria-label')")).toString();
    EXPECT_TRUE(label.contains(QStringLiteral("T1 - 1 от 21 до 25 °C"))) << label.toStdString();

    // The wheel zooms in around the pointer, a drag pans, "Сбросить" comes back to the hour.
    const QString span = QStringLiteral("return new Date(document.getElementById('range-to').value) - "
                                        "new Date(document.getElementById('range-from').value)");
    const double hour = browser.execute(span).toDouble();
    EXPECT_NEAR(hour, 3600000, 2000);
    // With an element as origin, WebDriver actions measure x and y from the element's centre, so
    // (0, 0) puts the wheel in the middle of the chart. Its deltaY of -120 must shrink the span
    // below 3000000 ms, that is 50 minutes.
    const QJsonObject canvas = WebDriver::reference(browser.find(QStringLiteral("#chart-temps")));
    ASSERT_TRUE(browser.perform({QJsonObject{
        {QStringLiteral("type"), QStringLiteral("wheel")},
        {QStringLiteral("id"), QStringLiteral("wheel")},
        {QStringLiteral("actions"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("scroll")},
                                                           {QStringLiteral("origin"), canvas},
                                                           {QStringLiteral("x"), 0},
                                                           {QStringLiteral("y"), 0},
                                                           {QStringLiteral("deltaX"), 0},
                                                           {QStringLiteral("deltaY"), -120}}}}}}));
    EXPECT_TRUE(browser.waitFor(span + QStringLiteral(" < 3000000")));
    const QString from = QStringLiteral("return new Date(document.getElementById('range-from').value).getTime()");
    const double before = browser.execute(from).toDouble();
    // The pointer presses 100 px right of centre and moves to 200 px left of it over 100 ms, a 300
    // px drag to the left. range-from must then move more than a minute later.
    ASSERT_TRUE(browser.perform({QJsonObject{
        {QStringLiteral("type"), QStringLiteral("pointer")},
        {QStringLiteral("id"), QStringLiteral("mouse")},
        {QStringLiteral("actions"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerMove")}, {QStringLiteral("origin"), canvas},
                                {QStringLiteral("x"), 100}, {QStringLiteral("y"), 0}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerDown")}, {QStringLiteral("button"), 0}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerMove")}, {QStringLiteral("origin"), canvas},
                                {QStringLiteral("x"), -200}, {QStringLiteral("y"), 0}, {QStringLiteral("duration"), 100}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerUp")}, {QStringLiteral("button"), 0}}}}}}));
    EXPECT_GT(browser.execute(from).toDouble(), before + 60000) << "dragged to the left: later times";
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("#chart-reset"))));
    EXPECT_NEAR(browser.execute(span).toDouble(), 3600000, 2000);

    // "Экспорт CSV": the range as the API's CSV, every block of it.
    const QString csv = browser.execute(QStringLiteral("return fetch(document.getElementById('export-csv').href)"
                                                       ".then((r) => r.text())")).toString();
    // Lines end in CRLF, and empty parts are skipped so a final line break adds no line. One
    // header line plus 59 to 61 blocks is expected, as on the chart.
    const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("time,t1_1,t1_2,t1_avg,"))) << lines[0].toStdString();
    EXPECT_GE(lines.size() - 1, 59);
    EXPECT_LE(lines.size() - 1, 61);
    saveScreenshot(QStringLiteral("dashboard-controller.png"));
}

TEST_F(DashboardBrowser, AScreenReaderGetsNamedHeadersAndLabelledControlsAndTheKeyboardReachesEveryRow) {
    // Eighty controllers, ids 501 to 580, with one block each: enough that the table draws only
    // some of them.
    seed(501, 80, 1);
    startService();
    openBrowser();
    // 81 counts the header row plus the 80 controllers.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("return document.getElementById('fleet').getAttribute('aria-rowcount') === '81'")));
    // Only what is in view is drawn, yet every row is counted for the reader.
    const int drawn = browser.execute(QStringLiteral("return document.querySelectorAll('#fleet-body tr[data-id]').length")).toInt();
    EXPECT_LT(drawn, 80);
    EXPECT_GT(drawn, 10);

    const QStringList headers{QStringLiteral("Контроллер"), QStringLiteral("Связь"), QStringLiteral("Адрес"),
                              QStringLiteral("Последний опрос"), QStringLiteral("Давность"), QStringLiteral("Версия ПО"),
                              QStringLiteral("T1, °C"), QStringLiteral("T2, °C"), QStringLiteral("T3, °C"),
                              QStringLiteral("Фазы A / B / C, В"), QStringLiteral("АКБ, В"), QStringLiteral("Аварии")};
    // The 12 headers must be column headers with these names in this order, and every th must have
    // scope col and an aria-sort attribute.
    const QStringList th = browser.findAll(QStringLiteral("#fleet thead th"));
    ASSERT_EQ(th.size(), headers.size());
    for (qsizetype i = 0; i < th.size(); ++i) {
        EXPECT_EQ(browser.computedRole(th[i]), QStringLiteral("columnheader")) << i;
        EXPECT_EQ(browser.computedLabel(th[i]), headers[i]) << i;
    }
    EXPECT_EQ(browser.execute(QStringLiteral("return [...document.querySelectorAll('#fleet thead th')]"
                                             ".every((th) => th.scope === 'col' && th.hasAttribute('aria-sort'))"))
                  .toBool(),
              true);
    // The id cell is a th, so a screen reader names each row by its controller.
    const QString rowHeader = browser.find(QStringLiteral("#fleet-body tr[data-id=\"501\"] th"));
    EXPECT_EQ(browser.computedRole(rowHeader), QStringLiteral("rowheader"));
    EXPECT_EQ(browser.computedLabel(rowHeader), QStringLiteral("501"));

    const struct {
        const char* selector;
        const char* role;
        const char* label;
    } controls[] = {
        {"#filter-text", "searchbox", "Поиск"},
        {"#filter-alarms", "checkbox", "только с авариями"},
        {"#filter-online", "checkbox", "только на связи"},
        {"#alarm-news", "status", ""},
    };
    for (const auto& k : controls) {
        const QString e = browser.find(QString::fromUtf8(k.selector));
        ASSERT_FALSE(e.isEmpty()) << k.selector;
        EXPECT_EQ(browser.computedRole(e), QString::fromUtf8(k.role)) << k.selector;
        EXPECT_EQ(browser.computedLabel(e), QString::fromUtf8(k.label)) << k.selector;
    }

    // Down the rows from the keyboard past the drawn ones, then Enter opens the controller.
    browser.execute(QStringLiteral("document.querySelector('#fleet-body tr[data-id=\"501\"] a').focus()"));
    QJsonArray keys;
    for (int i = 0; i < 60; ++i) {
        keys.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("keyDown")}, {QStringLiteral("value"), QStringLiteral("\uE015")}});
        keys.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("keyUp")}, {QStringLiteral("value"), QStringLiteral("\uE015")}});
    }
    ASSERT_TRUE(browser.perform({QJsonObject{{QStringLiteral("type"), QStringLiteral("key")},
                                             {QStringLiteral("id"), QStringLiteral("keyboard")},
                                             {QStringLiteral("actions"), keys}}}));
    // The focused text is the controller id, and aria-rowindex is its position in the whole table.
    // Reaching 561 shows that focus moves past rows that were not drawn at first.
    const QJsonArray focused = browser.execute(QStringLiteral("const tr = document.activeElement.closest('tr');"
                                                              "return [document.activeElement.textContent, tr.getAttribute('aria-rowindex')]"))
                                   .toArray();
    EXPECT_EQ(focused.at(0).toString(), QStringLiteral("561"));
    EXPECT_EQ(focused.at(1).toString(), QStringLiteral("62"));
    ASSERT_TRUE(browser.perform({QJsonObject{{QStringLiteral("type"), QStringLiteral("key")},
                                             {QStringLiteral("id"), QStringLiteral("keyboard")},
                                             {QStringLiteral("actions"), QJsonArray{
                                                  QJsonObject{{QStringLiteral("type"), QStringLiteral("keyDown")}, {QStringLiteral("value"), QStringLiteral("\uE007")}},
                                                  QJsonObject{{QStringLiteral("type"), QStringLiteral("keyUp")}, {QStringLiteral("value"), QStringLiteral("\uE007")}}}}}}));
    // Enter follows the row's link, and focus moves to the controller page's title.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("return location.hash === '#/controller/561' && "
                                               "document.activeElement.id === 'controller-title'")));

    // The controller page's controls.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("return document.getElementById('chart-status').textContent !== ''")));
    const struct {
        const char* selector;
        const char* role;
        const char* label;
    } page[] = {
        {"#range-from", nullptr, "С"}, // a date and time field, whose role each browser names its own way
        {"#range-to", nullptr, "По"},
        {"button[data-preset=\"604800\"]", "button", "7 дней"},
        {"#chart-reset", "button", "Сбросить"},
        {"#export-csv", "link", "Экспорт CSV"},
        {"#series-t1_1", "checkbox", "T1 - 1"},
    };
    for (const auto& k : page) {
        const QString e = browser.find(QString::fromUtf8(k.selector));
        ASSERT_FALSE(e.isEmpty()) << k.selector;
        // A null role skips the role check for the date and time fields.
        if (k.role) {
            EXPECT_EQ(browser.computedRole(e), QString::fromUtf8(k.role)) << k.selector;
        }
        EXPECT_EQ(browser.computedLabel(e), QString::fromUtf8(k.label)) << k.selector;
    }
    const QString chart = browser.find(QStringLiteral("#chart-temps"));
    EXPECT_EQ(browser.computedRole(chart), QStringLiteral("image"));
    EXPECT_TRUE(browser.computedLabel(chart).startsWith(QStringLiteral("Температуры с "))) << browser.computedLabel(chart).toStdString();

    // Back in the table, the keyboard is where it left: on the controller just seen.
    browser.execute(QStringLiteral("history.back()"));
    EXPECT_TRUE(browser.waitFor(QStringLiteral("return location.hash === '#/' || location.hash === ''")));
    EXPECT_TRUE(browser.waitFor(QStringLiteral("return document.activeElement.textContent === '561' && "
                                               "document.activeElement.closest('tr').getAttribute('aria-rowindex') === '62'")))
        << browser.execute(QStringLiteral("return document.activeElement.outerHTML")).toString().toStdString();
}

TEST_F(DashboardBrowser, APeerThatNeedsATokenIsAskedForItAndThenSeesTheFleetLive) {
    // Only a peer other than the browser's loopback address is trusted, so the browser must give
    // the wall token, which has the Read role.
    config.http.access.trusted = *AllowList::parse(QStringLiteral("192.0.2.1"));
    config.http.access.tokens = {ApiToken{QStringLiteral("wall"), "w4ll-screen-0123456789", ApiRole::Read}};
    // The one seeded controller gives the single row shown once the token is accepted.
    seed(7, 1, 1);
    startService();
    openBrowser();
    ASSERT_TRUE(browser.waitFor(QStringLiteral("return document.getElementById('token-dialog').open")));
    const QString input = browser.find(QStringLiteral("#token-input"));
    EXPECT_EQ(browser.computedLabel(input), QStringLiteral("Токен"));
    ASSERT_TRUE(browser.sendKeys(input, QStringLiteral("w4ll-screen-0123456789")));
    ASSERT_TRUE(browser.click(browser.find(QStringLiteral("#token-form button[type=\"submit\"]"))));
    ASSERT_TRUE(waitRows(1));

    // The stream carries the token too: a controller that comes with its door open is announced.
    TcpClient controller(port());
    controller.answerStatus(siteBlock(1001, 20).reply() + "\r\n");
    ASSERT_TRUE(waitRows(2, 10000));
    controller.answerStatus(siteBlock(1001, 20, 0x0FFA & ~0x0010).reply() + "\r\n");
    EXPECT_TRUE(browser.waitFor(QStringLiteral("return document.getElementById('alarm-news').textContent"
                                               ".includes('1001 — Дверь открыта (бокс 1)')"),
                                8000));
}
