/*
 * Serializes a message and hands its bytes to the SDK objects. Both methods write into the one
 * shared writer, whose text lasts until the next write, so writing and sending stay together in a
 * single call.
 */
#include "common/zone/MessagePubliser.h"

MessagePubliser::MessagePubliser(Kavmo::IZoneFrame* zone_frame, Kavmo::ITvrMediaRecord* media_record)
    : zone_frame(zone_frame), media_record(media_record) {}

MessagePubliser::~MessagePubliser() = default;

void MessagePubliser::publish(const Json::Value& message) {
  const std::string& text = writer.write(message);
  int length = static_cast<int>(text.size());
  if (media_record) media_record->RecordMessage(text.data(), length);
  if (zone_frame) zone_frame->SendZoneMessage(0, 0, text.data(), length);
}

void MessagePubliser::publish_to(int receiver, const Json::Value& message) {
  const std::string& text = writer.write(message);
  if (zone_frame) zone_frame->SendZoneMessage(receiver, 1, text.data(), static_cast<int>(text.size()));
}
