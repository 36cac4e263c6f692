#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_writer.h"
#include "core/model/output_events.h"
#include "core/site/site_frame.h"

namespace velk {

// The JSON bodies of the live output's messages. Lengths are whole millimetres, times whole
// microseconds of the session clock. With a site frame, positions are moved into it and rounded
// to the nearest millimetre, and the body says "frame":"site"; without one they are the survey
// frame's values as stored (anchors as the parameter lines print them, truncated toward zero)
// and the body says "frame":"survey". A position that does not map to a finite millimetre
// (a broken frame) is null rather than a made-up number.
//
// A tag's and a device's messages end with "ts", the wall-clock time of the event (ISO 8601 UTC
// with milliseconds; null where there is no wall clock, as in a replay, whose clock is not the
// capture's), and "name", the name the operator gave the device (null when none); each anchor of
// the layout has its "name" too. Both are always there, so a reader's schema never changes.

// The devices' names by id, as the operator gave them.
using DeviceNameMap = std::map<std::string, std::string>;

// What a message adds to its event: the session's start on the wall clock (microseconds since
// 1970 UTC; an event's wall-clock time is this plus its session time; none: no wall clock) and
// the devices' names (none: no device is named).
struct PayloadContext {
  std::optional<std::int64_t> wallOriginMicros;
  const DeviceNameMap* names = nullptr;
};

std::string layoutPayload(const LayoutEvent& event, const std::optional<SiteFrame>& frame,
                          const DeviceNameMap* names = nullptr);
// The retained anchors while no layout is located (the survey was asked for again): the
// subscriber's map drops the anchors it showed.
std::string clearedLayoutPayload(std::int64_t timeMicros);
std::string rawPositionPayload(const RawPositionEvent& event, const std::optional<SiteFrame>& frame,
                               const PayloadContext& context = {});
std::string trackCyclePayload(const TrackCycleEvent& event, const std::optional<SiteFrame>& frame,
                              const PayloadContext& context = {});
std::string deviceRecordPayload(const DeviceRecordEvent& event, const PayloadContext& context = {});
// {"zone","event","cycle","period","time","ts"}: "ts" the wall-clock time of the crossing (ISO
// 8601 UTC with milliseconds), null in a replay, which has none.
std::string zoneCrossingPayload(const ZoneCrossingEvent& event);

// The same bodies written into a writer the caller keeps (and clears), so that a stream of
// messages is formatted without allocating.
void writeRawPositionPayload(JsonWriter& json, const RawPositionEvent& event,
                             const std::optional<SiteFrame>& frame,
                             const PayloadContext& context = {});
void writeTrackCyclePayload(JsonWriter& json, const TrackCycleEvent& event,
                            const std::optional<SiteFrame>& frame,
                            const PayloadContext& context = {});
void writeDeviceRecordPayload(JsonWriter& json, const DeviceRecordEvent& event,
                              const PayloadContext& context = {});
void writeZoneCrossingPayload(JsonWriter& json, const ZoneCrossingEvent& event);

// The retained status: "online" with the count of messages dropped so far, or "offline" (the
// last will carries no count, since it is fixed when the connection opens).
// `payload` (a JSON object) with "station":<station> as its last member: how every message of a
// station that has a name says which station it came from.
std::string withStation(std::string_view payload, std::string_view station);

std::string statusPayload(bool online, std::string_view version,
                          std::optional<std::uint64_t> dropped);

}  // namespace velk
