/*
 * Runs the canvas store against a real SQLite file in a temporary data root and checks what it
 * loads, counts, updates and deletes. In the fixture the store opens first and makes the tables,
 * then a second connection adds rows and looks at what is left in the file. Rows with status 0
 * stay out of a fetch until an update sets them to 1. Fetches append to the caller's list and skip
 * records already in it, so the returned count and the size of the list are checked separately.
 * The tests after the fixture's own set up a failed open, a damaged file and a dropped table
 * themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "record_db.h"
#include "record_db_test_support.h"
#include "testing/temp_data_root.h"

using namespace record_db_test;

namespace {

// The store never adds canvas, action or widget rows; the tests put them in
// through a second connection, as an earlier writer of the file would have.
class CanvasStoreTest : public ::testing::Test {
 protected:
  // The store has to open first, because its Open creates the tables that peer_ inserts into. Each
  // test has its own data root, so it starts with empty tables.
  void SetUp() override {
    ASSERT_TRUE(store_.Open(ClassInfoFolder()));
    peer_.open(StorePath("canvas").c_str());
  }

  void AddCanvas(const std::string& courseid, const std::string& dycwid, const std::string& pageid,
                 const std::string& canvasid, const std::string& bitstream, int status) {
    // No columns are named, so the binds must follow the table's own order, and SQLite refuses the
    // insert if the number of columns changes.
    CppSQLite3Statement stmt = peer_.compileStatement("insert into canvas_table values (?, ?, ?, ?, ?, ?)");
    stmt.bind(1, courseid);
    stmt.bind(2, dycwid);
    stmt.bind(3, pageid);
    stmt.bind(4, canvasid);
    stmt.bind(5, bitstream);
    stmt.bind(6, status);
    // Inside a helper a failed assertion returns from the helper only, and the test goes on with
    // the failure recorded.
    ASSERT_EQ(stmt.execDML(), 1);
  }

  // The two pointer arguments are optional because rotate and picurl are the columns that may be
  // NULL. Left out, they let a test see which defaults a fetch puts in their place.
  void AddAction(const std::string& courseid, int dycwid, int pageid, int action, int times, int status,
                 const int* rotate = nullptr, const char* picurl = nullptr) {
    CppSQLite3Statement stmt = peer_.compileStatement("insert into action_table values (?, ?, ?, ?, ?, ?, ?, ?)");
    stmt.bind(1, courseid);
    stmt.bind(2, dycwid);
    stmt.bind(3, pageid);
    stmt.bind(4, action);
    stmt.bind(5, times);
    if (rotate) stmt.bind(6, *rotate); else stmt.bindNull(6);
    stmt.bind(7, picurl);  // null binds NULL
    stmt.bind(8, status);
    ASSERT_EQ(stmt.execDML(), 1);
  }

  void AddWidget(const std::string& courseid, const std::string& type, const std::string& slideid,
                 const std::string& widgetid, const std::string& info, int status) {
    // The second column is fixed to 'dyc', so the six binds fill the other columns of seven, and
    // no test can tell widgets apart by it.
    CppSQLite3Statement stmt = peer_.compileStatement("insert into widget_table values (?, 'dyc', ?, ?, ?, ?, ?)");
    stmt.bind(1, courseid);
    stmt.bind(2, type);
    stmt.bind(3, slideid);
    stmt.bind(4, widgetid);
    stmt.bind(5, info);
    stmt.bind(6, status);
    ASSERT_EQ(stmt.execDML(), 1);
  }

  // Declared first, so it is built before both connections and destroyed after they have closed
  // their file.
  testing_support::TempDataRoot root_;
  CanvasRecordDb store_;
  CppSQLite3DB peer_;
};

TEST_F(CanvasStoreTest, ANewFileGetsTheFourTablesInOrder) {
  // The order matters as well as the names, since the vectors are compared element by element.
  EXPECT_EQ(TablesInOrder(peer_),
            (std::vector<std::string>{"canvas_table", "action_table", "general_table", "widget_table"}));
  EXPECT_EQ(ColumnsOf(peer_, "action_table"), (std::vector<Column>{
                                                  {"courseid", "varchar(100)", true},
                                                  {"dycwid", "int", true},
                                                  {"pageid", "int", true},
                                                  {"action", "int", true},
                                                  {"times", "int", true},
                                                  {"rotate", "int", false},
                                                  {"picurl", "varchar(512)", false},
                                                  {"status", "int", true},
                                              }));
  // Index 4 is the fifth column, the one AddCanvas fills with its fifth bind.
  EXPECT_EQ(ColumnsOf(peer_, "canvas_table")[4], (Column{"bitstream", "DATATEXT", true}));
  EXPECT_EQ(ColumnsOf(peer_, "general_table"),
            (std::vector<Column>{{"url", "varchar(512)", true}, {"text", "DATATEXT", true}}));
  EXPECT_EQ(ColumnsOf(peer_, "widget_table").size(), 7u);

  // An existing file opens again without a word.
  StoreLog log;
  // This opens the file while store_ and peer_ still have it open, so a second store must not need
  // it to itself.
  CanvasRecordDb again;
  EXPECT_TRUE(again.Open(ClassInfoFolder()));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CanvasStoreTest, OnlyReleasedCanvasRowsLoadAndEqualOnesLoadOnceButCount) {
  AddCanvas("c1", "d", "p1", "k1", "first", 0);
  // Same four key fields as the row before and a different bitstream, which makes it an equal
  // record to the store.
  AddCanvas("c1", "d", "p1", "k1", "second copy, other bitstream", 0);
  AddCanvas("c2", "d", "p2", "k2", "other course", 0);

  std::vector<CanvasRecord> records;
  EXPECT_EQ(store_.FetchCanvasRecords(records), 0);
  EXPECT_TRUE(records.empty());

  EXPECT_TRUE(store_.UpdateCanvasRecordState("c1", 1));
  // No row has this course, and an update that changes nothing reports false.
  EXPECT_FALSE(store_.UpdateCanvasRecordState("no-such-course", 1));
  // Both c1 rows are read and counted, but the second equals the first by its key, so one record
  // is added and it keeps the first bitstream.
  EXPECT_EQ(store_.FetchCanvasRecords(records), 2);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bitstream, "first");
  EXPECT_EQ(records[0].id, 0);
  // The row's status is 1 by now, so this field does not carry the released flag.
  EXPECT_EQ(records[0].state, 0);
  EXPECT_TRUE(records[0].picture_path.empty());

  // Into the same list: nothing new, still counted.
  EXPECT_EQ(store_.FetchCanvasRecords(records), 2);
  EXPECT_EQ(records.size(), 1u);

  EXPECT_TRUE(store_.UpdateCanvasRecordState("c2", 1));
  // Two rows of c1 and one of c2 are counted, and only the c2 record is new to the list.
  EXPECT_EQ(store_.FetchCanvasRecords(records), 3);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].courseid, "c2");
  EXPECT_EQ(records[1].id, 1);  // its index in the list
}

// The rows go in with times 300, 100, 200 and 50, so neither insertion order nor its reverse would
// pass. The row with 50 would come first, but its status is 0.
TEST_F(CanvasStoreTest, ActionsComeInAscendingTimesWithNullsAsDefaults) {
  int rotate = 90;
  AddAction("c", 1, 1, 4, 300, 1, &rotate, "http://x/p.png");
  AddAction("c", 1, 2, 4, 100, 1);
  AddAction("c", 1, 3, 4, 200, 1);
  AddAction("c", 1, 4, 4, 50, 0);  // not released

  std::vector<ActionRecord> records;
  EXPECT_EQ(store_.FetchActionRecords(records), 3);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].times, 100);
  EXPECT_EQ(records[1].times, 200);
  EXPECT_EQ(records[2].times, 300);
  // The row with times 100 was added without rotate and picurl, so its NULLs must come back as 0
  // and an empty string.
  EXPECT_EQ(records[0].rotate, 0);
  EXPECT_EQ(records[0].picurl, "");
  EXPECT_EQ(records[2].rotate, 90);
  EXPECT_EQ(records[2].picurl, "http://x/p.png");
  EXPECT_EQ(records[2].pageid, 1);
  // The id is the place in the sorted result: this row was inserted first and still gets 2.
  EXPECT_EQ(records[2].id, 2);
}

// Each list starts with a record equal to the one row in its table, so no fetch has anything to
// add. What differs is the return value.
TEST_F(CanvasStoreTest, EachFetchCountsDuplicatesByItsOwnRule) {
  AddCanvas("c", "d", "p", "k", "b", 1);
  AddAction("c", 1, 1, 4, 10, 1);
  AddWidget("c", "t", "s", "w", "info", 1);
  ASSERT_TRUE(store_.InsertGeneralRecord("u", "t"));

  // Lists that already hold an equal record.
  std::vector<CanvasRecord> canvas(1);
  canvas[0].courseid = "c";
  canvas[0].dycwid = "d";
  canvas[0].pageid = "p";
  canvas[0].canvasid = "k";
  std::vector<ActionRecord> actions(1);
  actions[0].courseid = "c";
  actions[0].dycwid = 1;
  actions[0].pageid = 1;
  actions[0].times = 10;
  std::vector<WidgetRecord> widgets(1);
  widgets[0].courseid = "c";
  widgets[0].slideid = "s";
  widgets[0].widgetid = "w";
  std::vector<GeneralRecord> general(1);
  general[0].url = "u";
  general[0].text = "t";

  EXPECT_EQ(store_.FetchCanvasRecords(canvas), 1);
  EXPECT_EQ(store_.FetchActionRecords(actions), 1);
  // Widgets return the number of records added, which is 0 here, while the other three return the
  // number of rows read, duplicates included.
  EXPECT_EQ(store_.FetchWidgetRecords(widgets), 0);
  EXPECT_EQ(store_.FetchGeneralRecords(general), 1);
  EXPECT_EQ(canvas.size() + actions.size() + widgets.size() + general.size(), 4u);

  // A widget differing in its key loads; type and info are not part of it.
  AddWidget("c", "other-type", "s", "w", "other", 1);
  AddWidget("c", "t", "s", "w2", "info2", 1);
  // Three widget rows are read. Two share the key c, s, w that is already in the list, so only w2
  // is added and counted.
  EXPECT_EQ(store_.FetchWidgetRecords(widgets), 1);
  ASSERT_EQ(widgets.size(), 2u);
  EXPECT_EQ(widgets[1].widgetid, "w2");
  EXPECT_EQ(widgets[1].widgetinfo, "info2");
  EXPECT_EQ(widgets[1].id, 1);
}

TEST_F(CanvasStoreTest, DeletesMatchTheirKeys) {
  AddCanvas("c1", "d", "p", "k", "b", 1);
  AddCanvas("c2", "d", "p", "k", "b", 1);
  AddCanvas("c1", "d", "p", "k-other", "b", 1);
  EXPECT_TRUE(store_.DeleteCanvasRecord("p", "k"));  // of every course
  EXPECT_FALSE(store_.DeleteCanvasRecord("p", "k"));
  // The first delete took the rows of c1 and c2 with canvas k, leaving just the one with k-other.
  EXPECT_EQ(RowCount(peer_, "canvas_table"), 1);

  AddAction("c1", 1, 1, 4, 10, 1);
  AddAction("c2", 1, 1, 4, 10, 1);
  EXPECT_TRUE(store_.DeleteActionRecord(10, "c1"));
  // The course exists but its row has times 10, so both values must match for a delete.
  EXPECT_FALSE(store_.DeleteActionRecord(11, "c2"));
  EXPECT_EQ(RowCount(peer_, "action_table"), 1);

  // Widgets are deleted within their own course only.
  AddWidget("c1", "t", "s", "w", "i", 1);
  AddWidget("c2", "t", "s", "w", "i", 1);
  EXPECT_TRUE(store_.DeleteWidgetRecord("c1", "t", "s", "w"));
  EXPECT_FALSE(store_.DeleteWidgetRecord("c1", "t", "s", "w"));
  std::vector<WidgetRecord> widgets;
  EXPECT_EQ(store_.FetchWidgetRecords(widgets), 1);
  ASSERT_EQ(widgets.size(), 1u);
  EXPECT_EQ(widgets[0].courseid, "c2");

  // The c2 rows are still in both tables, and setting their status to 0 is enough to hide them
  // from a fetch.
  EXPECT_TRUE(store_.UpdateWidgetRecordState("c2", 0));
  EXPECT_TRUE(store_.UpdateActionRecordState("c2", 0));
  // Needed for the next check to mean anything: with the c2 widget still in the list, the fetch
  // would return 0 for a duplicate even if the row were still released.
  widgets.clear();
  EXPECT_EQ(store_.FetchWidgetRecords(widgets), 0);
  std::vector<ActionRecord> actions;
  EXPECT_EQ(store_.FetchActionRecords(actions), 0);
}

TEST_F(CanvasStoreTest, GeneralRecordsKeepLargeTextsWholeAndNeverAsSql) {
  // Half a megabyte shows that the text is not cut. The tail has a quote and a statement that
  // would empty the table if pasted into SQL, and a %s that would be altered if the text were used
  // as a format.
  std::string large(512 * 1024, 'a');
  large += "'; delete from general_table; -- 中文 %s";
  ASSERT_TRUE(store_.InsertGeneralRecord("https://host/notice?x='1'", large));
  ASSERT_TRUE(store_.InsertGeneralRecord("https://host/notice?x='1'", large));  // the same notice twice

  std::vector<GeneralRecord> records;
  // Nothing stops equal rows in the table, so two are counted, but they make one record in the
  // list.
  EXPECT_EQ(store_.FetchGeneralRecords(records), 2);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, large);
  EXPECT_EQ(records[0].url, "https://host/notice?x='1'");

  // The address alone is not enough, the text has to match too.
  EXPECT_FALSE(store_.DeleteGeneralRecord("https://host/notice?x='1'", "other text"));
  // One call removes both copies, as the count of 0 below shows.
  EXPECT_TRUE(store_.DeleteGeneralRecord("https://host/notice?x='1'", large));
  EXPECT_EQ(RowCount(peer_, "general_table"), 0);
}

TEST_F(CanvasStoreTest, OneStoreServesSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  // One slot for each thread, so the counters need no lock, and the main thread reads them only
  // after the joins.
  std::vector<int> inserted(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The rest may be
    // taken by reference, since every thread is joined before those variables go.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        inserted[t] += store_.InsertGeneralRecord("u" + std::to_string(t), std::to_string(i)) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<GeneralRecord> records;
  // Each pair of u and i is different, so no record is dropped as a duplicate and both count and
  // size must be 4 times 25, which is 100.
  EXPECT_EQ(store_.FetchGeneralRecords(records), kThreads * kEach);
  EXPECT_EQ(records.size(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(inserted[t], kEach);
}

TEST(CanvasStoreFailureTest, AClosedStoreFailsEveryOperationAndLeavesListsAlone) {
  testing_support::TempDataRoot root;
  CanvasRecordDb store;
  // SQLite creates a missing file but not a missing folder, so this open cannot succeed.
  EXPECT_FALSE(store.Open(ClassInfoFolder() + L"missing/"));
  // Made after the failed open, so that the open's own lines do not shift the positions counted
  // below.
  StoreLog log;

  // One element in each list, so that a fetch that cleared its list on failure would show in the
  // sum of sizes.
  std::vector<CanvasRecord> canvas(1);
  std::vector<ActionRecord> actions(1);
  std::vector<WidgetRecord> widgets(1);
  std::vector<GeneralRecord> general(1);
  EXPECT_EQ(store.FetchCanvasRecords(canvas), 0);
  EXPECT_EQ(store.FetchActionRecords(actions), 0);
  EXPECT_EQ(store.FetchWidgetRecords(widgets), 0);
  EXPECT_EQ(store.FetchGeneralRecords(general), 0);
  EXPECT_EQ(canvas.size() + actions.size() + widgets.size() + general.size(), 4u);

  struct Case {
    bool result;
    const char* line_prefix;
  };
  const std::vector<Case> cases = {
      {store.UpdateCanvasRecordState("c", 1), "ERROR: UpdateCanvasRecordState failed with errcode: 1000, errstr: "},
      {store.UpdateActionRecordState("c", 1), "ERROR: UpdateActionRecordState failed with errcode: 1000, errstr: "},
      {store.UpdateWidgetRecordState("c", 1), "ERROR: UpdateWidgetRecordState failed with errcode: 1000, errstr: "},
      {store.DeleteCanvasRecord("p", "k"), "ERROR: DeleteCanvasRecord failed with errcode: 1000, errstr: "},
      {store.DeleteActionRecord(1, "c"), "ERROR: DeleteActionRecord failed with errcode: 1000, errstr: "},
      {store.DeleteWidgetRecord("c", "t", "s", "w"), "ERROR: DeleteWidgetRecord failed with errcode: 1000, errstr: "},
      {store.InsertGeneralRecord("u", "t"), "ERROR: InsertGeneralRecord sql failed with errcode: 1000, errstr: "},
      {store.DeleteGeneralRecord("u", "t"), "ERROR: DeleteGeneralRecord failed with errcode: 1000, errstr: "},
  };
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 4 + cases.size());  // the four fetch failures first
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(cases[i].result) << cases[i].line_prefix;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the error text after it open.
    EXPECT_EQ(lines[4 + i].rfind(cases[i].line_prefix, 0), 0u) << lines[4 + i];
  }
}

TEST(CanvasStoreOpenTest, AFileThatIsNoDatabaseIsReplacedByFourEmptyTables) {
  testing_support::TempDataRoot root;
  std::wstring folder = ClassInfoFolder();
  // The bytes lack the header that every SQLite file begins with, which gives error 26 on first
  // use.
  WriteFile(StorePath("canvas"), std::string(8192, 'q'));
  StoreLog log;
  CanvasRecordDb store;
  // Open reports success because the store can be used after the replacement, and only the log
  // tells that the old file was lost.
  EXPECT_TRUE(store.Open(folder));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "ERROR: Init db failed. errcode:26, err msg: file is not a database",
                             "DB failed Create one",
                             "DB Create succeed!!",
                         }));
  CppSQLite3DB peer;
  peer.open(StorePath("canvas").c_str());
  EXPECT_EQ(TablesInOrder(peer), (std::vector<std::string>{"canvas_table", "action_table", "general_table", "widget_table"}));
}

TEST(CanvasStoreOpenTest, AMissingTableIsAddedBesideTheRowsOfTheOthers) {
  testing_support::TempDataRoot root;
  std::wstring folder = ClassInfoFolder();
  {
    // The inner scopes close each connection before the next one opens the file, so the table is
    // dropped while no store is using it.
    CanvasRecordDb first;
    ASSERT_TRUE(first.Open(folder));
    ASSERT_TRUE(first.InsertGeneralRecord("u", "t"));
  }
  {
    CppSQLite3DB peer;
    peer.open(StorePath("canvas").c_str());
    peer.execDML("drop table widget_table");
  }
  StoreLog log;
  CanvasRecordDb store;
  EXPECT_TRUE(store.Open(folder));
  // A missing table is not treated as damage. An empty log means the file was not replaced, and
  // the general record read next is the one inserted before.
  EXPECT_TRUE(log.lines().empty());
  std::vector<GeneralRecord> general;
  EXPECT_EQ(store.FetchGeneralRecords(general), 1);
  std::vector<WidgetRecord> widgets;
  EXPECT_EQ(store.FetchWidgetRecords(widgets), 0);
}

}  // namespace
