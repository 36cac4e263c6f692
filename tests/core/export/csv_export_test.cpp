#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/export/csv_export.h"
#include "core/store/measurement_store.h"
#include "core/store/store_readback.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class CsvExport : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("velk_export_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root;
  CapturedDiagnostics diagnostics;
};

TEST_F(CsvExport, TableRowsExportAllFortyTwoColumnsWithAbsentAsEmpty) {
  CapturedDiagnostics storeDiagnostics;
  MeasurementStore db(storeDiagnostics);
  RowValues row;
  row.cycleId = 9;
  row.did = "0A1BFF";
  row.params = "HCO: 1, MBY: 2";
  db.insertData({row, row.copyWith({.tof1 = 5, .params = Value<std::string>()})});

  const fs::path exact = root / "out.csv";
  ASSERT_TRUE(writeRowsToCsvFile(StoreReadback::allRows(db), exact, diagnostics));
  const std::string text = read(exact);
  // Row 1: did is field 4, params field 41; row 2: tof1 is field 15 of 42.
  const std::string header =
      "id,cycleId,periodId,did,ax,ay,az,gx,gy,gz,mx,my,mz,dida2a,tof1,tof2,tof3,tof4,tof5,tof6,"
      "tof7,tof8,tof9,tof10,tof11,tof12,tof13,tof14,arrsi,trssi,qf,xu,yu,zu,x,y,z,speed,spin,"
      "class_,params,misc";
  EXPECT_EQ(text, header + "\r\n1,9,,0A1BFF" + std::string(37, ',') + "\"HCO: 1, MBY: 2\"," +
                      "\r\n2,9,,0A1BFF" + std::string(11, ',') + "5" + std::string(27, ','));
  EXPECT_EQ(diagnostics.lines().back(), "CSV file saved: " + exact.string());
}

TEST_F(CsvExport, FailuresAreReportedWithoutCrashing) {
  // The writer throws for a path it cannot write and prints nothing.
  MeasurementRow row;
  row.id = 1;
  row.cycleId = 1;
  EXPECT_THROW(writeRowsToCsvFile({row}, root / "missing" / "out.csv", diagnostics),
               std::system_error);
  EXPECT_TRUE(diagnostics.lines().empty());
  EXPECT_FALSE(writeRowsToCsvFile({}, root / "empty.csv", diagnostics));
  EXPECT_FALSE(fs::exists(root / "empty.csv"));
  EXPECT_THAT(diagnostics.lines(),
              ElementsAre("Data list is empty.", "No file was written: whatever was at " +
                                                     (root / "empty.csv").string() +
                                                     " was left as it was."));
}

// Files of the table's size, so that limits below are reached in the middle of a write.
std::vector<MeasurementRow> manyRows(int count) {
  std::vector<MeasurementRow> rows(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    rows[static_cast<std::size_t>(i)].id = i + 1;
    rows[static_cast<std::size_t>(i)].cycleId = i / 16;
    rows[static_cast<std::size_t>(i)].did = "A10001";
    rows[static_cast<std::size_t>(i)].params = "a,b";
  }
  return rows;
}

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A disk that fills up in the middle of the write: the old file stays whole, nothing else is
// left in the directory, and the failure names the path. Needs a small file system of its own
// (mounting one needs root); skipped where that is not possible.
TEST_F(CsvExport, AFullDiskLeavesTheOldFileAsItWas) {
  const fs::path disk = root / "disk";
  fs::create_directories(disk);
  // Unmounted however the test ends, so that the temporary directory can go.
  struct SmallDisk {
    explicit SmallDisk(const fs::path& at) : path(at) {
      const std::string mount =
          "mount -t tmpfs -o size=64k tmpfs '" + path.string() + "' 2>/dev/null";
      mounted = ::geteuid() == 0 && std::system(mount.c_str()) == 0;
    }
    ~SmallDisk() {
      if (mounted) std::system(("umount '" + path.string() + "'").c_str());
    }
    fs::path path;
    bool mounted = false;
  } small(disk);
  if (!small.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  const fs::path out = disk / "out.csv";
  std::ofstream(out) << "the older export";
  try {
    writeRowsToCsvFile(manyRows(5000), out, diagnostics);
    ADD_FAILURE() << "a 64 KiB disk took the whole table";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    EXPECT_THAT(error.what(), HasSubstr(out.string()));
  }
  EXPECT_EQ(read(out), "the older export");
  EXPECT_EQ(namesIn(disk), std::vector<std::string>{"out.csv"});
}

// The same failure where no mount is possible: a file size limit makes the write fail part way.
TEST_F(CsvExport, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
  const fs::path out = root / "out.csv";
  std::ofstream(out) << "the older export";
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  struct rlimit limit = saved;
  limit.rlim_cur = 32 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool threw = false;
  try {
    writeRowsToCsvFile(manyRows(5000), out, diagnostics);
  } catch (const std::system_error& error) {
    threw = true;
    EXPECT_EQ(error.code(), std::errc::file_too_large);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(threw);
  EXPECT_EQ(read(out), "the older export");
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"out.csv"});
}

TEST_F(CsvExport, AWrittenFileReplacesTheOldOneWithNewFilePermissionsAndFollowsLinks) {
  const fs::path real = root / "real.csv";
  const fs::path link = root / "link.csv";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(writeRowsToCsvFile(manyRows(3), link, diagnostics));
  ::umask(mask);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_THAT(read(real), StartsWith("id,cycleId,"));
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0644));
  EXPECT_EQ(namesIn(root), (std::vector<std::string>{"link.csv", "real.csv"}));
}

}  // namespace
}  // namespace velk
