#include "app/shell/positioning_setting.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace velk {
namespace {

// The setting lives in the user's settings: the tests write to a directory of their own.
class PositioningSettingTest : public ::testing::Test {
 protected:
  PositioningSettingTest() {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
  }
  // Back to the test location the others use: a path left pointing here would have later tests'
  // settings made again in this directory once it is gone.
  ~PositioningSettingTest() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }
  QTemporaryDir dir_;
};

TEST_F(PositioningSettingTest, IsRememberedBetweenRuns) {
  EXPECT_EQ(rememberedPositioning(), PositioningMode::Specified);
  rememberPositioning(PositioningMode::Robust);
  EXPECT_EQ(rememberedPositioning(), PositioningMode::Robust);
  rememberPositioning(PositioningMode::Specified);
  EXPECT_EQ(rememberedPositioning(), PositioningMode::Specified);
}

TEST_F(PositioningSettingTest, AnUnknownValueFallsBackToSpecified) {
  // The temporary is destroyed at the end of this statement, so the value is stored before the
  // read below.
  QSettings(QStringLiteral("velk"), QStringLiteral("velk"))
      .setValue(QStringLiteral("positioning/mode"), QStringLiteral("fastest"));
  EXPECT_EQ(rememberedPositioning(), PositioningMode::Specified);
}

}  // namespace
}  // namespace velk
