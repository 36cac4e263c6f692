#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/output/json_writer.h"
#include "core/output/output_events.h"
#include "core/site/site_frame.h"

namespace velk {

// The JSON bodies of the live output's messages. Lengths are whole millimetres, times whole
// microseconds of the session clock. With a site frame, positions are moved into it and rounded
// to the nearest millimetre, and the body says "frame":"site"; without one they are the survey
// frame's values as stored (anchors as the parameter lines print them, truncated toward zero)
// and the body says "frame":"survey". A position that does not map to a finite millimetre
// (a broken frame) is null rather than a made-up number.

std::string layoutPayload(const LayoutEvent& event, const std::optional<SiteFrame>& frame);
// The retained anchors while no layout is located (the survey was asked for again): the
// subscriber's map drops the anchors it showed.
std::string clearedLayoutPayload(std::int64_t timeMicros);
std::string rawPositionPayload(const RawPositionEvent& event,
                               const std::optional<SiteFrame>& frame);
std::string trackCyclePayload(const TrackCycleEvent& event, const std::optional<SiteFrame>& frame);
std::string deviceRecordPayload(const DeviceRecordEvent& event);
// {"zone","event","cycle","period","time","ts"}: "ts" the wall-clock time of the crossing (ISO
// 8601 UTC with milliseconds), null in a replay, which has none.
std::string zoneCrossingPayload(const ZoneCrossingEvent& event);

// The same bodies written into a writer the caller keeps (and clears), so that a stream of
// messages is formatted without allocating.
void writeRawPositionPayload(JsonWriter& json, const RawPositionEvent& event,
                             const std::optional<SiteFrame>& frame);
void writeTrackCyclePayload(JsonWriter& json, const TrackCycleEvent& event,
                            const std::optional<SiteFrame>& frame);
void writeDeviceRecordPayload(JsonWriter& json, const DeviceRecordEvent& event);
void writeZoneCrossingPayload(JsonWriter& json, const ZoneCrossingEvent& event);

// The retained status: "online" with the count of messages dropped so far, or "offline" (the
// last will carries no count, since it is fixed when the connection opens).
std::string statusPayload(bool online, std::string_view version,
                          std::optional<std::uint64_t> dropped);

}  // namespace velk
