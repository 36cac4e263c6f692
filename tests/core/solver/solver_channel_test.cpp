#include "core/solver/solver_channel.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

namespace velk {
namespace {

class KeepingPort final : public SolverInbox {
 public:
  void send(SolverRequest request) override { sent.push_back(std::move(request)); }
  void pingWorker() override {}
  std::vector<SolverRequest> sent;
};

TagPositionRequest tagFor(int cycle) {
  TagPositionRequest request;
  request.cycleId = cycle;
  request.id = 77;  // whatever it held is replaced when it is sent
  return request;
}

AnchorPlacementRequest anchorAt(int index) {
  AnchorPlacementRequest request;
  request.anchorIndex = index;
  return request;
}

TagPositionReply tagReply(RequestId id) {
  TagPositionReply reply;
  reply.answers = id;
  return reply;
}

AnchorPlacementReply anchorReply(RequestId id) {
  AnchorPlacementReply reply;
  reply.answers = id;
  return reply;
}

TEST(SolverChannel, WithoutAPortNothingIsSentAndNoIdIsUsedUp) {
  SolverChannel channel;
  EXPECT_EQ(channel.send(tagFor(1)), std::nullopt);
  EXPECT_EQ(channel.outstanding(), 0u);
  KeepingPort port;
  channel.connect(&port);
  EXPECT_EQ(channel.send(tagFor(2)), RequestId{1});
}

TEST(SolverChannel, RequestsGoOutNumberedInTheOrderSent) {
  KeepingPort port;
  SolverChannel channel;
  channel.connect(&port);
  EXPECT_EQ(channel.send(tagFor(5)), RequestId{1});
  EXPECT_EQ(channel.send(anchorAt(3)), RequestId{2});
  EXPECT_EQ(channel.send(tagFor(6)), RequestId{3});
  ASSERT_EQ(port.sent.size(), 3u);
  for (std::size_t i = 0; i < port.sent.size(); ++i)
    EXPECT_EQ(requestId(port.sent[i]), RequestId{i + 1});
  EXPECT_EQ(std::get<TagPositionRequest>(port.sent[2]).cycleId, 6);
  EXPECT_EQ(channel.outstanding(), 3u);
}

// A reply finds its request by the id it names, in whatever order replies come, and only once.
TEST(SolverChannel, EachReplyTakesOutTheRequestItNames) {
  KeepingPort port;
  SolverChannel channel;
  channel.connect(&port);
  channel.send(tagFor(10));
  channel.send(anchorAt(4));
  channel.send(tagFor(11));

  const std::optional<SolverRequest> third = channel.answered(tagReply(3));
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(std::get<TagPositionRequest>(*third).cycleId, 11);
  EXPECT_EQ(channel.answered(tagReply(3)), std::nullopt) << "answered already";

  // A reply of the other kind cannot answer the request: it stays owed.
  EXPECT_EQ(channel.answered(tagReply(2)), std::nullopt);
  const std::optional<SolverRequest> second = channel.answered(anchorReply(2));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<AnchorPlacementRequest>(*second).anchorIndex, 4);

  for (RequestId never : {RequestId{0}, RequestId{4}, RequestId{99}})
    EXPECT_EQ(channel.answered(tagReply(never)), std::nullopt) << never;

  const std::optional<SolverRequest> first = channel.answered(tagReply(1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<TagPositionRequest>(*first).cycleId, 10);
  EXPECT_EQ(channel.outstanding(), 0u);
}

// What was abandoned answers nothing when it comes back; what is sent after it does, and the
// numbering goes on, so an old reply can never name a new request.
TEST(SolverChannel, AbandonedRequestsAnswerNothing) {
  KeepingPort port;
  SolverChannel channel;
  channel.connect(&port);
  channel.send(tagFor(1));
  channel.send(anchorAt(3));
  channel.abandonOutstanding();
  EXPECT_EQ(channel.outstanding(), 0u);
  EXPECT_EQ(channel.send(tagFor(2)), RequestId{3});
  EXPECT_EQ(channel.answered(tagReply(1)), std::nullopt);
  EXPECT_EQ(channel.answered(anchorReply(2)), std::nullopt);
  const std::optional<SolverRequest> fresh = channel.answered(tagReply(3));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(std::get<TagPositionRequest>(*fresh).cycleId, 2);
}

}  // namespace
}  // namespace velk
