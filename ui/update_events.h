// What the front object reports while it works: the progress of a run (a download, the
// unpacking of a zipped package, the writes), the connected device's status after every
// refresh, and the outcome of the version check. Each event comes on the thread that produces
// it (a run's thread, a timer thread of the download's one-second tick, a writer's thread, the
// version check's thread); a listener that draws hands it to its own thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/version_check.h"

namespace kr::ui {

enum class ProgressPhase { kDownloading, kUnpacking, kWriting };

enum class ProgressKind {
  kBegun,     // the phase begins, its bar not yet known (the writes: the bar back to 0)
  kStarted,   // a new bar: 0 of `range`
  kMoved,     // the bar at `value` of `range`
  kMeasured,  // a download's once-a-second measure: speed and time left, the bar as it stands
};

struct ProgressEvent {
  ProgressPhase phase = ProgressPhase::kWriting;
  ProgressKind kind = ProgressKind::kMoved;
  // The bar: downloads and writes count in hundredths of a percent (range 10000); the unpacking
  // of a zipped package counts its entry's bytes (in coarser units beyond the int range).
  int value = 0;
  int range = 0;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
  std::optional<std::int64_t> bytesPerSecond;  // measures only: what came in the last second
  std::optional<std::int64_t> secondsLeft;     // measures only; none while nothing came
  std::uint64_t elapsedSeconds = 0;            // since the phase started
  std::u16string stepMessage;                  // the writer's text for the step under way

  // The bar in hundredths of a percent, 0 for a bar without a range.
  int permyriad() const {
    return range > 0 ? static_cast<int>(static_cast<std::int64_t>(value) * 10000 / range) : 0;
  }
};

struct DeviceStatus {
  bool connected = false;
  bool connecting = false;       // a disk-mode device was told to come back as a HID device
  std::u16string model;          // the record's model code
  std::u16string client;         // the edition name the device carries
  std::uint32_t gpsVersion = 0;  // seconds since 1970, as the record keeps it
  std::uint32_t voiceVersion = 0;
  std::uint32_t radarVersion = 0;
  std::uint32_t displayVersion = 0;
  std::u16string dataVersion;         // the GPS version's year and month, "2403"
  std::optional<int> networkVersion;  // what the version text announced
  // The device has a settings sector (the configure button) and takes a GPS-only run (check box
  // 108); an AIT card has neither.
  bool hasSettingsSector = false;
  bool offersGpsOnlyRun = false;
  bool settingsEditable = false;  // in the one format the settings window edits
  bool checkingVersion = false;   // a version check starts with this refresh; its outcome follows
};

class UpdateEvents {
 public:
  virtual ~UpdateEvents() = default;
  virtual void onProgress(const ProgressEvent& /*event*/) {}
  virtual void onDeviceStatus(const DeviceStatus& /*status*/) {}
  virtual void onVersionChecked(const VersionCheck& /*check*/) {}
};

}  // namespace kr::ui
