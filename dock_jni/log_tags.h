// Log tags, one per Java class whose native side logs.
#pragma once

namespace zilodec {

constexpr char kKeyHandlerTag[] = "ZilodecKeyHandler";
constexpr char kDockEmbeddedControllerTag[] = "ZilodecDockEmbeddedController";
constexpr char kDockBatteryHandlerTag[] = "ZilodecDockBatteryHandler";

}  // namespace zilodec
