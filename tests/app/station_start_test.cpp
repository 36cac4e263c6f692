// The app starts as it was left: the port, the live output and "connect on start" survive a
// restart, and a receiver that goes away is connected again when it comes back.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "app/output/remembered_live_output.h"
#include "app/pages/home_page.h"
#include "app/shell/app_settings.h"
#include "app/shell/main_window.h"
#include "app/shell/pipeline_host.h"
#include "app/shell/positioning_setting.h"
#include "app/shell/remembered_link.h"
#include "app/shell/remembered_view.h"
#include "app_fixture.h"
#include "link/named_port_backend.h"

#include "support/pseudo_terminal_receiver.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Each test starts from settings of its own (the test location, emptied).
struct CleanSettings {
  CleanSettings() { appSettings().clear(); }
  ~CleanSettings() { appSettings().clear(); }
};

TEST(StationStart, SettingsSurviveARestart) {
  const CleanSettings clean;
  EXPECT_FALSE(rememberedPort());
  EXPECT_FALSE(rememberedConnectOnStart());
  EXPECT_FALSE(rememberedLiveOutput());

  MqttOptionText output;
  output.url = "mqtts://broker.example:8883";
  output.prefix = "site/hall-2";
  output.qos = "0";
  output.caFile = "/etc/velk/ca.pem";
  output.credentialsFile = "/etc/velk/broker.credentials";
  rememberPort("/dev/ttyACM1");
  rememberConnectOnStart(true);
  rememberLiveOutput(output);
  rememberPositioning(PositioningMode::Robust);
  rememberPage("map");

  // A new run reads the same file from scratch.
  const QString file = appSettings().fileName();
  EXPECT_TRUE(fs::exists(file.toStdString()));
  const QSettings reread(file, QSettings::IniFormat);
  EXPECT_EQ(reread.value("receiver/port").toString(), "/dev/ttyACM1");
  // Never a password: only the path of the file that holds one.
  for (const QString& key : reread.allKeys())
    EXPECT_FALSE(key.contains("password", Qt::CaseInsensitive)) << key.toStdString();

  EXPECT_EQ(rememberedPort(), std::optional<std::string>("/dev/ttyACM1"));
  EXPECT_FALSE(rememberedPortIsNamed());
  EXPECT_TRUE(rememberedConnectOnStart());
  const std::optional<MqttOptionText> back = rememberedLiveOutput();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->url, output.url);
  EXPECT_EQ(back->prefix, output.prefix);
  EXPECT_EQ(back->qos, output.qos);
  EXPECT_EQ(back->caFile, output.caFile);
  EXPECT_EQ(back->credentialsFile, output.credentialsFile);
  EXPECT_EQ(rememberedPositioning(), PositioningMode::Robust);
  EXPECT_EQ(rememberedPage(), "map");

  // Turned off, it stays off; options not given are not kept from before.
  rememberLiveOutput(MqttOptionText{});
  EXPECT_FALSE(rememberedLiveOutput());
  MqttOptionText bare;
  bare.url = "mqtt://127.0.0.1:1883";
  rememberLiveOutput(bare);
  ASSERT_TRUE(rememberedLiveOutput());
  EXPECT_FALSE(rememberedLiveOutput()->prefix);
  EXPECT_FALSE(rememberedLiveOutput()->credentialsFile);

  rememberPort("/dev/pts/4", /*named=*/true);
  EXPECT_TRUE(rememberedPortIsNamed());
  rememberPort("/dev/ttyACM0");
  EXPECT_FALSE(rememberedPortIsNamed());
}

using test::FarSide;

// The app's link to a port given by its path (--port), as AppRoot builds it, over a real
// pseudo-terminal.
struct NamedPortStart : ::testing::Test {
  test::ThreadedTestLoop loop{test::ThreadedTestLoop::Timers::Delayed};
  CapturedDiagnostics diagnostics;
  ScreenMessages messages;
  NamedPortBackend backend{[this](const std::string& note) { diagnostics.writeLine(note); }};
  Pipeline pipeline{loop, diagnostics, std::make_shared<DataBufferManager>(), SolverMode::None,
                    StoreLocation{}};
  ReceiverLink service{loop, diagnostics, backend, pipeline.buffer(),
                       [this] { pipeline.runFramePass(); }};
  PipelineHost host{loop,     loop, PipelineHost::Delivery::AtOnce, pipeline, service, diagnostics,
                    messages, {}};
  QTemporaryDir dir;
  const std::string portName = dir.filePath("receiver").toStdString();

  NamedPortStart() {
    service.readPortsWithoutUsbSerial();
    host.setNamedPort(portName);
  }
  bool connected() const { return host.link().connectedPort == portName; }
};

TEST_F(NamedPortStart, ConnectsOnStartOnceThePortIsThere) {
  // Not there yet: awaited, and said so.
  host.connectWhenPresent(portName);
  EXPECT_FALSE(connected());
  EXPECT_EQ(host.link().awaitedPort, portName);
  loop.runFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(connected());

  const FarSide receiver(portName);
  ASSERT_TRUE(loop.runUntil([&] { return connected(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(host.link().awaitedPort);
}

TEST_F(NamedPortStart, AReceiverThatComesBackIsConnectedAgain) {
  FarSide receiver(portName);
  host.connectWhenPresent(portName);
  ASSERT_TRUE(connected()) << "a port that is there opens at once";

  receiver.close();
  ASSERT_TRUE(loop.runUntil([&] { return !connected(); }, std::chrono::seconds(5)));
  EXPECT_EQ(host.link().lostPort, portName);
  EXPECT_EQ(host.link().awaitedPort, portName);
  loop.runFor(std::chrono::milliseconds(1700));  // a retry or more while it is gone
  EXPECT_FALSE(connected());

  receiver.open();
  ASSERT_TRUE(loop.runUntil([&] { return connected(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(host.link().lostPort);
  EXPECT_FALSE(host.link().awaitedPort);

  // Closed by the operator: lost no more, and nothing is tried again.
  host.closePort();
  receiver.close();
  receiver.open();
  loop.runFor(std::chrono::milliseconds(1700));
  EXPECT_FALSE(connected());
  EXPECT_FALSE(host.link().awaitedPort);
}

// "connect on start" sits beside the port and is kept; the remembered port is the one chosen.
struct ConnectOnStartBox : test::AppFixture {
  CleanSettings clean;
};

TEST_F(ConnectOnStartBox, IsRememberedWithThePortConnected) {
  backend.add("/dev/ttyACM0");
  backend.add("/dev/ttyACM1");
  {
    MainWindow window(context);
    HomePage& home = *qobject_cast<HomePage*>(window.rootPage());
    QCheckBox* box = home.connectOnStartBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    home.selectPort("/dev/ttyACM0");
    home.connectSelectedPort();
  }
  EXPECT_TRUE(rememberedConnectOnStart());
  EXPECT_EQ(rememberedPort(), std::optional<std::string>("/dev/ttyACM0"));

  // The next start: the box as left, the remembered port chosen though a scan lists it first.
  MainWindow window(context);
  HomePage& again = *qobject_cast<HomePage*>(window.rootPage());
  EXPECT_TRUE(again.connectOnStartBox()->isChecked());
  again.preferPort(*rememberedPort());
  again.scanPorts();
  ASSERT_TRUE(loop.runUntil([&] { return again.state().availablePorts.size() == 2; }));
  EXPECT_EQ(again.state().selectedPort, "/dev/ttyACM0");
}

// The terminal devices a process holds open.
std::set<std::string> terminalsOpenIn(qint64 pid) {
  std::set<std::string> open;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const fs::path target = fs::read_symlink(fd.path(), ec);
    if (!ec && target.string().starts_with("/dev/pts/")) open.insert(target.string());
  }
  return open;
}

bool holdsWithin(const QProcess& app, const fs::path& port, std::chrono::seconds timeout) {
  const auto giveUp = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (terminalsOpenIn(app.processId()).contains(fs::read_symlink(port).string())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The application itself, as a kiosk starts it: settings, data and log in the test's folder.
struct KioskStart : ::testing::Test {
  QTemporaryDir dir;
  const fs::path port = dir.filePath("receiver").toStdString();

  std::unique_ptr<QProcess> start(const QStringList& args) {
    auto app = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      environment.insert(name, dir.filePath(name));
    app->setProcessEnvironment(environment);
    app->setProcessChannelMode(QProcess::MergedChannels);
    app->start(VELK_APP_BINARY, QStringList{"--log", dir.filePath("velk.log")} + args);
    EXPECT_TRUE(app->waitForStarted(5000));
    return app;
  }
  static void stop(QProcess& app) {
    app.kill();
    app.waitForFinished(5000);
  }
};

TEST_F(KioskStart, ConnectsAtTheStartAndAgainWhenTheReceiverReturns) {
  FarSide receiver(port);
  {
    const auto app = start({"--port=" + QString::fromStdString(port.string()), "--connect"});
    ASSERT_TRUE(holdsWithin(*app, port, std::chrono::seconds(15))) << "connected without a click";
    const std::string first = fs::read_symlink(port).string();
    receiver.close();
    receiver.open();  // plugged in again, under the same name
    ASSERT_TRUE(holdsWithin(*app, port, std::chrono::seconds(10))) << "reconnected";
    if (fs::read_symlink(port).string() != first) {
      EXPECT_FALSE(terminalsOpenIn(app->processId()).contains(first)) << "the lost one closed";
    }
    stop(*app);
  }
  // Started again without options: the port is remembered, but connecting is the operator's
  // until "connect on start" is ticked.
  {
    const auto app = start({});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(terminalsOpenIn(app->processId()).contains(fs::read_symlink(port).string()));
    stop(*app);
  }
  {
    QSettings settings(dir.filePath("XDG_CONFIG_HOME/velk/velk.conf"), QSettings::IniFormat);
    EXPECT_EQ(settings.value("receiver/port").toString().toStdString(), port.string());
    settings.setValue("receiver/connectOnStart", true);
  }
  const auto app = start({});
  EXPECT_TRUE(holdsWithin(*app, port, std::chrono::seconds(15))) << "connect on start";
  stop(*app);
}

}  // namespace
}  // namespace velk
