#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/pages/home_state.h"
#include "app/shell/app_context.h"
#include "app/shell/navigator.h"
#include "app/widgets/device_data_table.h"
#include "app/widgets/position_plot.h"

namespace velk {

class AppBar;
class ExportPanel;

// The start screen: port selection and connection, the device tables, the live position plot,
// CSV export and the way to the distance matrix.
class LiveOutputDialog;

class HomePage final : public QWidget {
  Q_OBJECT

 public:
  // How long a rebuild waits after a change notification: notifications that come faster than
  // the screen can show them are merged into one rebuild.
  static constexpr int kRebuildDelayMs = 50;
  // Shown after a scan that found no receiver.
  static constexpr const char* kNoReceiverHint =
      "No receiver found. Check that its USB cable is plugged in and that you may open serial "
      "ports (on Linux, membership of the \"dialout\" group), then press \"scan ports\". To try "
      "the application without hardware, start it with --demo.";

  HomePage(AppContext& context, Navigator& navigator, QWidget* parent = nullptr);
  ~HomePage() override;

  // The controls' actions, also used by scripted runs.
  void scanPorts();
  void selectPort(const std::string& name);
  // Selects `name` now and after every scan that finds it (the remembered port, --port).
  void preferPort(const std::string& name);
  void connectSelectedPort();
  void closePort();
  // "to CSV": asks where to save, then exports off the UI thread (see ExportPanel).
  void exportToCsv();
  // Scripted runs: the export without asking, into ./csv under a unique name, on the pipeline's
  // thread; `done` runs on this one once the file is written.
  void exportToCsvWithoutAsking(std::function<void()> done = {});
  void openMatrix();
  void openMap();
  // Opens the live output's settings (only with the operator's feeds); the dialog deletes itself
  // when closed.
  LiveOutputDialog* editLiveOutput();

  // Rebuilds the tables and the plot from the pipeline now.
  void rebuild();

  const HomeState& state() const { return state_; }
  QComboBox* portDropdown() const { return ports_; }
  QCheckBox* connectOnStartBox() const { return connectOnStart_; }
  QTableWidget* anchorTableWidget() const { return anchorTable_; }
  QTableWidget* tagTableWidget() const { return tagTable_; }
  PositionPlot* plot() const { return plot_; }
  QLabel* noReceiverHint() const { return noReceiver_; }

 signals:
  // The tag selected in the tag table, by id; empty when the selection was cleared.
  void tagSelected(const QString& tagId);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Catches up with a rebuild let go while another page covered this one.
  void showEvent(QShowEvent* event) override;

 private:
  // Another page covers this one in a window that is shown: what it would rebuild is not seen.
  bool covered() const;
  void scheduleRebuild();
  // The receiver ports a scan found.
  void showScan(std::vector<std::string> receivers);
  void showPorts();
  void showConnection();
  QPushButton* addButton(const QString& text, void (HomePage::*action)());

  AppContext& context_;
  Navigator& navigator_;
  ExportPanel* exportPanel_ = nullptr;
  HomeState state_;
  DeviceDataTable deviceTable_;
  Observable::ObserverId viewObserver_ = 0;
  QTimer rebuildTimer_;
  std::string preferredPort_;
  bool rebuildLetGo_ = false;  // a rebuild was due while covered
  bool shownConnected_ = false;
  bool connectionShown_ = false;

  AppBar* bar_ = nullptr;
  QComboBox* ports_ = nullptr;
  QCheckBox* connectOnStart_ = nullptr;
  QLabel* connection_ = nullptr;
  QLabel* noReceiver_ = nullptr;
  QLabel* anchorCaption_ = nullptr;
  QLabel* tagCaption_ = nullptr;
  QTableWidget* anchorTable_ = nullptr;
  QTableWidget* tagTable_ = nullptr;
  PositionPlot* plot_ = nullptr;
  QWidget* left_ = nullptr;
  QWidget* right_ = nullptr;
};

}  // namespace velk
