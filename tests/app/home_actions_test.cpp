// The Home screen's port and export commands as the host carries them out, against fake ports,
// and what the screen keeps of a scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/pages/home_state.h"
#include "app/shell/receiver_port_actions.h"
#include "app/shell/table_csv_export.h"
#include "link/fake_port_backend.h"
#include "support/threaded_test_loop.h"

namespace velk {
namespace {

// Holds a ReceiverLink over fake ports. The link is declared after the loop, diagnostics, backend
// and buffer it is given, so it is destroyed before them; keep that order. It starts out null
// because tests add their ports first and then call start().
struct HomeActions : ::testing::Test {
  test::ThreadedTestLoop loop;
  CapturedDiagnostics diagnostics;
  test::FakePortBackend backend;
  std::shared_ptr<DataBufferManager> buffer = std::make_shared<DataBufferManager>();
  std::unique_ptr<ReceiverLink> service;
  HomeState state;

  // A port from the fake backend counts as a receiver as it comes; replacing its product text is
  // what makes it an ordinary serial port.
  std::shared_ptr<test::FakePort> addPort(const std::string& name, bool receiver) {
    auto port = backend.add(name);
    if (!receiver) port->product = "USB-Serial Controller";
    return port;
  }
  void start() {
    // The callback is empty, so nothing here consumes bytes placed in the buffer.
    service = std::make_unique<ReceiverLink>(loop, diagnostics, backend, buffer, [] {});
  }
};

// Covers both ways of not being a receiver: another product text, and no product text at all.
TEST_F(HomeActions, ScanWithNoReceiverLeavesTheListEmptyAndTheSelectionAlone) {
  addPort("/dev/ttyS0", false);
  auto noProduct = backend.add("/dev/ttyS1");
  noProduct->product.reset();
  start();
  // Both fields are preset, to show that a fruitless scan replaces the list but keeps the
  // selection.
  state.availablePorts = {"old"};
  state.selectedPort = "/dev/ttyUSB4";
  state.showReceiverPorts(scanReceiverPorts(*service, diagnostics));
  EXPECT_TRUE(state.availablePorts.empty());
  EXPECT_EQ(state.selectedPort, "/dev/ttyUSB4");
}

TEST_F(HomeActions, ScanListsReceiversInOrderAndSelectsTheLast) {
  addPort("/dev/ttyUSB0", true);
  addPort("/dev/ttyS0", false);
  start();
  addPort("/dev/ttyUSB1", true);            // plugged in after start: found by the relisting
  backend.names.push_back("/dev/ttyUSB0");  // a listing that names a port twice
  state.showReceiverPorts(scanReceiverPorts(*service, diagnostics));
  EXPECT_EQ(state.availablePorts, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
  // The last entry of the list without repeats; the raw listing ends with /dev/ttyUSB0 again.
  EXPECT_EQ(state.selectedPort, "/dev/ttyUSB1");
  // The link keeps the listing as it came: ttyUSB0, ttyS0, ttyUSB1 and the repeated ttyUSB0. Only
  // the scan's result drops the repeat and the non-receiver.
  EXPECT_EQ(service->portNames().size(), 4u);
}

TEST_F(HomeActions, ConnectPrintsELSEEUnlessTheSelectionIsAReceiverNotYetOpen) {
  auto receiver = addPort("/dev/ttyUSB0", true);
  addPort("/dev/ttyS0", false);
  start();

  // Three refused calls give four lines, because the port that does not exist is first reported by
  // name and then gets its ELSEE as well.
  connectReceiverPort(*service, "", diagnostics);            // nothing selected
  connectReceiverPort(*service, "/dev/ttyS0", diagnostics);  // not the receiver
  connectReceiverPort(*service, "/dev/gone", diagnostics);   // no such port
  EXPECT_FALSE(service->portLabel());
  EXPECT_EQ(diagnostics.lines(),
            (std::vector<std::string>{"ELSEE", "ELSEE", "no port named /dev/gone", "ELSEE"}));

  diagnostics.clear();
  connectReceiverPort(*service, "/dev/ttyUSB0", diagnostics);
  // The label is not the path that was connected, so it cannot be compared with the port's name.
  EXPECT_EQ(service->portLabel(), std::optional<std::string>("COM23"));
  EXPECT_TRUE(diagnostics.lines().empty());
  connectReceiverPort(*service, "/dev/ttyUSB0", diagnostics);  // already open
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"ELSEE"});
  // The second request was turned down before it reached the port.
  EXPECT_EQ(receiver->openCalls, 1);
}

TEST_F(HomeActions, ClosePortPrintsCloseEmptiesTheBufferAndDisconnects) {
  auto receiver = addPort("/dev/ttyUSB0", true);
  start();
  service->connect("/dev/ttyUSB0");
  buffer->appendData(Bytes{0x01, 0x02, 0x03});
  int notifications = 0;
  // Registered after connect(), so the count covers the closing alone. The check inside fixes the
  // order: the buffer is emptied first, then the link disconnects, and an observer never sees old
  // bytes on a closed port.
  service->addObserver([&] {
    // The buffer is already empty when the service announces the disconnection.
    EXPECT_TRUE(buffer->buffer().empty());
    ++notifications;
  });
  closeReceiverPort(*buffer, *service, diagnostics);
  EXPECT_EQ(diagnostics.lines().front(), "close");
  EXPECT_TRUE(buffer->buffer().empty());
  EXPECT_FALSE(service->portLabel());
  EXPECT_FALSE(receiver->isOpen());
  EXPECT_EQ(notifications, 1);

  // Closing again only prints the line.
  diagnostics.clear();
  closeReceiverPort(*buffer, *service, diagnostics);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"close"});
  EXPECT_EQ(notifications, 1);
}

// Only names the folder and removes it afterwards; creating it is left to the export, which must
// therefore make missing parents as well.
struct HomeExport : ::testing::Test {
  CapturedDiagnostics diagnostics;
  MeasurementStore database{diagnostics};
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("velk-home-export-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void TearDown() override { std::filesystem::remove_all(dir); }
};

// The folder is made before the rows are looked at, so it remains even when there is nothing to
// write.
TEST_F(HomeExport, AnEmptyTableCreatesTheDirectoryButNoFile) {
  const auto csv = dir / "csv";
  EXPECT_EQ(exportTableCsv(database, csv, LocalTime{2025, 12, 31, 23, 59}, diagnostics),
            std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(csv));
  EXPECT_TRUE(std::filesystem::is_empty(csv));
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"Data list is empty."});
}

TEST_F(HomeExport, RowsGoToTheDatedFile) {
  RowValues row;
  row.cycleId = Value<std::int64_t>(5);
  row.did = Value<std::string>("0A1BFF");
  row.params = Value<std::string>("a,b");
  database.insertData({row});
  const auto csv = dir / "csv";
  // The name follows from the time passed in: 2025, 12, 31 and 23, 59 give 20251231_2359.
  const auto file = csv / "20251231_2359_12345_SESSION_BLE.csv";
  ASSERT_EQ(exportTableCsv(database, csv, LocalTime{2025, 12, 31, 23, 59}, diagnostics),
            std::optional<std::filesystem::path>(file))
      << testing::PrintToString(diagnostics.lines());
  // Binary mode keeps the line ends as written, which the search for \r\n below depends on.
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("id,", 0), 0u) << text;
  // The first data line: row id 1, then cycle 5.
  EXPECT_NE(text.find("\r\n1,5,"), std::string::npos) << text;
  // Quoted because of the comma, which would otherwise split the value into two columns.
  EXPECT_NE(text.find("\"a,b\""), std::string::npos) << text;
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"CSV file saved: " + file.string()});
}

TEST_F(HomeExport, AnUncreatableDirectoryIsOneLineAndNoCrash) {
  std::filesystem::create_directories(dir);
  // A plain file stands where a folder is needed, so creating csv below it must fail. The
  // temporary stream closes at the end of the statement, before the export runs.
  std::ofstream(dir / "blocker") << "a file where the directory should go";
  EXPECT_EQ(exportTableCsv(database, dir / "blocker" / "csv", LocalTime{}, diagnostics),
            std::nullopt);
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  // Only the prefix is fixed; the cause that follows may differ between systems.
  EXPECT_EQ(diagnostics.lines()[0].rfind("CSV export failed: ", 0), 0u);
}

}  // namespace
}  // namespace velk
