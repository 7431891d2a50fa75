// The window "Тренды" in the whole tool, reached the way an engineer does: the menu item, the
// controls by their accessible names, the file dialogs answered through their hook.

#include "WindowFixture.h"
#include "app/FileDialog.h"
#include "app/TrendsLauncher.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

namespace zvk::test {
namespace {

const QByteArray Log =
    "13.12.2026;04:41:01;13.12.2026 04:41:01;T1-1=;5;T1-2=;-3;T1sr=;1;T1-3=;99;Heater-1=;1;"
    "Freezer-1=;0;FC=;0;MIXER=;0;\r\n"
    "broken line\r\n"
    "13.12.2026;04:41:02;13.12.2026 04:41:02;T1-1=;99;Heater-1=;0;\r\n"
    "13.12.2026;04:41:03;13.12.2026 04:41:03;T1-1=;7;Heater-1=;0;\r\n"
    "13.12.2026;04:41:04;13.12.2026 04:41:04;T1-1=;8;Heater-1=;1;\r\n"
    "32.12.2026;04:41:05;;T1-1=;9;\r\n";

struct TrendsWindowTest : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        // The tool listens on the fixture's free port, never on the default one another suite may hold.
        writeSettings(portSection());
        FileDialog::setHook([this](const FileDialog::Request& request) {
            requests.append(request);
            return request.open ? openAnswer : saveAnswer;
        });
    }
    void TearDown() override {
        FileDialog::setHook({});
        WindowFixture::TearDown();
    }
    QWidget* openTrends() {
        open();
        tool->trends().ModuleFolder = QStringLiteral(ZVK_TRENDS_MODULE_DIR);
        window().trendsAction()->trigger();
        return tool->trends().view() ? tool->trends().view()->widget() : nullptr;
    }
    template <class T> static T* named(QWidget* root, const QString& name) {
        for (T* w : root->findChildren<T*>()) {
            if (w->accessibleName() == name)
                return w;
        }
        ADD_FAILURE() << "no control named " << name.toStdString();
        return nullptr;
    }
    static QList<QLineSeries*> series(QWidget* trends, const QString& caption) {
        QList<QLineSeries*> out;
        for (QAbstractSeries* s : trends->findChild<QChartView*>()->chart()->series()) {
            if (s->name() == caption)
                out << static_cast<QLineSeries*>(s);
        }
        return out;
    }
    static int points(const QList<QLineSeries*>& lines) {
        int n = 0;
        for (const QLineSeries* l : lines)
            n += l->count();
        return n;
    }
    // Loads the log through "Открыть журнал..." and waits for the status line.
    void loadLog(QWidget* trends) {
        const QString path = appDir.filePath(QStringLiteral("LOG/log_TS.csv"));
        ASSERT_TRUE(writeFileBytes(path, Log));
        openAnswer = path;
        named<QAbstractButton>(trends, QStringLiteral("Открыть журнал..."))->click();
        const auto* status = trends->findChild<QLabel*>(QStringLiteral("trendsStatus"));
        QTRY_COMPARE(status->accessibleName(),
                     QStringLiteral("Отсчётов: 4, на экране: 4, пропущено искажённых строк: 2"));
    }

    QList<FileDialog::Request> requests;
    QString openAnswer;
    QString saveAnswer;
};

TEST_F(TrendsWindowTest, MenuOpensOneWindowAndReadsALogFile) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    EXPECT_TRUE(trends->isVisible());
    EXPECT_EQ(trends->windowTitle(), QStringLiteral("Тренды"));
    trends->close();
    window().trendsAction()->trigger();
    EXPECT_EQ(tool->trends().view()->widget(), trends);
    EXPECT_TRUE(trends->isVisible());

    loadLog(trends);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].open);
    EXPECT_EQ(requests[0].folder, window().AppDir + QStringLiteral("/LOG"));
    EXPECT_TRUE(shownBoxes.isEmpty());
}

TEST_F(TrendsWindowTest, SeriesBoxShowsItsSeriesWithTheGap) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    loadLog(trends);
    auto* box = named<QCheckBox>(trends, QStringLiteral("Шкаф 1: T1-1"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(points(series(trends, QStringLiteral("Шкаф 1: T1-1"))), 0);
    box->click();
    // 5, then the gap of 99, then 7 and 8 in a line of their own.
    QList<QList<QPointF>> lines;
    for (QLineSeries* l : series(trends, QStringLiteral("Шкаф 1: T1-1"))) {
        if (l->count() > 0)
            lines << l->points();
    }
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 1);
    EXPECT_EQ(lines[0][0].y(), 5);
    EXPECT_EQ(lines[1].size(), 2);
    EXPECT_EQ(lines[1][1].y(), 8);
    box->click();
    EXPECT_EQ(points(series(trends, QStringLiteral("Шкаф 1: T1-1"))), 0);
}

TEST_F(TrendsWindowTest, ExportsTheShownRangeAsCsv) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    loadLog(trends);
    for (QCheckBox* box : trends->findChildren<QCheckBox*>())
        box->setChecked(box->accessibleName() == QStringLiteral("Шкаф 1: T1-1") ||
                        box->accessibleName() == QStringLiteral("Нагреватель 1"));
    saveAnswer = appDir.filePath(QStringLiteral("out.csv"));
    named<QAbstractButton>(trends, QStringLiteral("Экспорт CSV..."))->click();
    EXPECT_EQ(QString::fromUtf8(fileBytes(saveAnswer)).toStdString(),
              QStringLiteral("Дата;Время;Шкаф 1: T1-1;Нагреватель 1\r\n"
                             "13.12.2026;04:41:01;5;1\r\n"
                             "13.12.2026;04:41:02;;0\r\n"
                             "13.12.2026;04:41:03;7;0\r\n"
                             "13.12.2026;04:41:04;8;1\r\n")
                  .toStdString());

    saveAnswer = appDir.filePath(QStringLiteral("chart.png"));
    named<QAbstractButton>(trends, QStringLiteral("Экспорт PNG..."))->click();
    EXPECT_TRUE(fileBytes(saveAnswer).startsWith("\x89PNG"));
    EXPECT_TRUE(shownBoxes.isEmpty());
}

TEST_F(TrendsWindowTest, UnreadableLogIsReported) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    openAnswer = appDir.filePath(QStringLiteral("LOG/none.csv"));
    named<QAbstractButton>(trends, QStringLiteral("Открыть журнал..."))->click();
    QTRY_COMPARE(shownBoxes.size(), 1);
    EXPECT_TRUE(shownBoxes[0].startsWith(QStringLiteral("Не удалось открыть файл ") + openAnswer))
        << shownBoxes[0].toStdString();
}

TEST_F(TrendsWindowTest, MissingModuleGivesAnErrorBox) {
    open();
    tool->trends().ModuleFolder = appDir.path();
    window().trendsAction()->trigger();
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_TRUE(shownBoxes[0].startsWith(TrendsLauncher::missingModuleText({}).section(u'(', 0, 0)))
        << shownBoxes[0].toStdString();
    EXPECT_EQ(tool->trends().view(), nullptr);
}

TEST_F(TrendsWindowTest, LivePollIsKeptWithoutTheWindow) {
    open();
    // As the status poll writes it, into a log folder that does not exist.
    tool->core.statusLog.setAppDir(appDir.filePath(QStringLiteral("missing")));
    tool->core.statusLog.append("13.12.2026;04:41:01;13.12.2026 04:41:01;T1-1=;5;Heater-1=;1;", nullptr);
    tool->core.statusLog.append("13.12.2026;04:41:02;13.12.2026 04:41:02;T1-1=;6;Heater-1=;0;", nullptr);
    EXPECT_EQ(tool->core.trends.store().size(), 2);
    tool->trends().ModuleFolder = QStringLiteral(ZVK_TRENDS_MODULE_DIR);
    window().trendsAction()->trigger();
    ASSERT_NE(tool->trends().view(), nullptr);
    QWidget* trends = tool->trends().view()->widget();
    EXPECT_NE(trends->findChild<QLabel*>(QStringLiteral("trendsStatus"))
                  ->text()
                  .indexOf(QStringLiteral("Отсчётов: 2")),
              -1);
    named<QCheckBox>(trends, QStringLiteral("Шкаф 1: T1-1"))->click();
    EXPECT_EQ(points(series(trends, QStringLiteral("Шкаф 1: T1-1"))), 2);
}

} // namespace
} // namespace zvk::test
