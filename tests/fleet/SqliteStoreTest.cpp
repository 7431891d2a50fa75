// What only the SQLite store has: its file's schema (a typed column per field of the status record,
// the indexes), WAL mode, the reply line kept as bytes, files that are no fleet store, and the
// locations Store::open leaves to PostgreSQL.

#include "fleet/SqliteStore.h"
#include "Files.h"
#include "StoredBlocks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zvk::fleet::test {
namespace {

// A plain connection to the file, for looking at it from outside the store.
class File {
public:
    explicit File(const QString& path) {
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
    }
    ~File() { sqlite3_close_v2(m_db); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Every row of the statement, its columns as text ("NULL" for none) joined by '|'.
    QStringList rows(const char* sql) {
        QStringList rows;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(m_db);
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                columns.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            rows.append(columns.join(QLatin1Char('|')));
        }
        sqlite3_finalize(s);
        return rows;
    }

private:
    sqlite3* m_db = nullptr;
};

class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name = "fleet.db") const { return m_dir.filePath(QString::fromLatin1(name)); }
    std::unique_ptr<SqliteStore> open() {
        QString error;
        auto store = SqliteStore::open(path(), &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    QTemporaryDir m_dir;
};

TEST_F(SqliteStoreTest, TheFileHoldsATypedColumnPerFieldAndTheIndexesOfTheQueries) {
    ASSERT_TRUE(open());
    File file(path());
    // Every field of the record, named as the record names it: a field added to the record without
    // a schema step that adds its column is caught here.
    const QStringList columns = file.rows("SELECT name, type FROM pragma_table_info('blocks')");
    for (const StatusFieldInfo& info : statusFields()) {
        const QString expected =
            QLatin1String(info.name) + QLatin1Char('|') +
            (info.kind == StatusFieldKind::Real ? QStringLiteral("REAL") : QStringLiteral("INTEGER"));
        EXPECT_TRUE(columns.contains(expected)) << expected.toStdString();
    }
    EXPECT_EQ(columns.size(), 5 + StatusFieldCount);

    // Blocks per controller by time (the table's own order) and all of them by time; events by id
    // and by time.
    const QStringList indexes =
        file.rows("SELECT t.name || ':' || (SELECT group_concat(name, ',') FROM pragma_index_info(l.name))"
                  " FROM sqlite_master t, pragma_index_list(t.name) l WHERE t.type = 'table'");
    for (const char* index : {"blocks:controller,time_ms,seq", "blocks:time_ms,controller",
                              "events:controller,id", "events:controller,time_ms", "events:time_ms"})
        EXPECT_TRUE(indexes.contains(QLatin1String(index))) << index;

    EXPECT_EQ(file.rows("PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
    EXPECT_EQ(file.rows("SELECT version FROM schema_version"),
              QStringList{QString::number(Store::SchemaVersion)});
}

TEST_F(SqliteStoreTest, KeepsTheReplyLineAsBytesWhenItIsHexDigits) {
    auto store = open();
    ASSERT_TRUE(store);
    const StoredBlock block = decodedBlock(7, 1000);
    StoreBatch batch;
    batch.blocks = {block, plainBlock(7, 2000, {}, "ZVK0a1b")};
    StoreError error;
    ASSERT_TRUE(store->write(batch, &error)) << error.text.toStdString();

    File file(path());
    // A block of 152 bytes and its CRC: 154 bytes rather than 311 characters.
    EXPECT_EQ(file.rows("SELECT length(raw), line IS NULL FROM blocks WHERE time_ms = 1000"),
              QStringList{QStringLiteral("%1|1").arg((block.block.size() - 3) / 2)});
    EXPECT_EQ(file.rows("SELECT raw IS NULL, CAST(line AS TEXT) FROM blocks WHERE time_ms = 2000"),
              QStringList{QStringLiteral("1|ZVK0a1b")});
}

TEST_F(SqliteStoreTest, RefusesAFileThatIsNoFleetStoreAndLeavesItAlone) {
    const QString text = path("notes.txt");
    ASSERT_TRUE(zvk::test::writeFileBytes(text, QByteArray("not a database\n").repeated(100)));
    const QString other = path("other.db");
    {
        File file(other);
        file.rows("CREATE TABLE customers (name TEXT)");
        file.rows("INSERT INTO customers VALUES ('somebody')");
    }
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));

    for (const QString& location : {text, other, path("folder"), QString()}) {
        SCOPED_TRACE(location.toStdString());
        const QByteArray before = zvk::test::fileBytes(location);
        QString error;
        EXPECT_FALSE(SqliteStore::open(location, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(zvk::test::fileBytes(location), before);
    }
    EXPECT_EQ(File(other).rows("SELECT name FROM sqlite_master"), QStringList{QStringLiteral("customers")});
}

TEST_F(SqliteStoreTest, OpensAFileLocationAndLeavesAPostgresOneToPostgres) {
    QString error;
    EXPECT_TRUE(Store::open(path(), &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(path()));

    // Nothing listens on port 1: the server is not reached, and no file is made of the location.
    for (const char* location : {"postgresql://fleet:secret@127.0.0.1:1/fleet", "postgres://127.0.0.1:1/fleet",
                                 "host=127.0.0.1 port=1 dbname=fleet password=secret"}) {
        SCOPED_TRACE(location);
        error.clear();
        EXPECT_FALSE(Store::open(QString::fromLatin1(location), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1"))) << error.toStdString();
        // A password in the location stays out of the logs.
        EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << error.toStdString();
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("fleet.db")});
}

} // namespace
} // namespace zvk::fleet::test
