/*
 * Checks the intake buffer, which joins arriving chunks and drops bytes from the front, and the
 * test of a buffer's first byte as a frame type.
 */
#include "core/intake/data_buffer_manager.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(DataBufferManager, AppendsChunksInOrderAndKeepsTails) {
  DataBufferManager manager;
  EXPECT_TRUE(manager.buffer().empty());
  manager.appendData(Bytes{1, 2});
  manager.appendData(Bytes{});
  manager.appendData(Bytes{3, 4, 5});
  EXPECT_EQ(manager.buffer(), (Bytes{1, 2, 3, 4, 5}));
  manager.keepFrom(3);
  EXPECT_EQ(manager.buffer(), (Bytes{4, 5}));
  manager.keepFrom(0);
  EXPECT_EQ(manager.buffer(), (Bytes{4, 5}));
  // An offset past the end empties the buffer.
  manager.keepFrom(7);
  EXPECT_TRUE(manager.buffer().empty());
  manager.appendData(Bytes{9});
  manager.emptyBuffer();
  EXPECT_TRUE(manager.buffer().empty());
}

TEST(DataBufferManager, HeadCheckAcceptsOnlyFrameTypesOneToSeven) {
  // An int counter can pass 255 and end the loop; a std::uint8_t would wrap to 0.
  for (int first = 0; first <= 255; ++first) {
    const Bytes bytes = {static_cast<std::uint8_t>(first), 0, 0};
    EXPECT_EQ(DataBufferManager::startsWithFrameType(bytes), first >= 1 && first <= 7) << first;
  }
}

}  // namespace
}  // namespace velk
