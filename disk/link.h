// The frame channel of frame devices: 512-byte command frames written into "temp.bin" in the
// disk's root, which the device's firmware takes as commands addressed in flash bytes. Every
// frame reaches the medium before the next one is written: the device reads the file as it is
// written.
//
// Frame: the command byte, up to 510 data bytes, zeros up to byte 510, and at byte 511 the
// exclusive-or of the command byte and every data byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "disk/session.h"

struct DataStream;

inline constexpr std::size_t KR_DISK_FRAME_SIZE = 512;
inline constexpr std::size_t KR_DISK_FRAME_DATA_MAX = 510;
// "temp.bin" is opened afresh once more than this many region data bytes went into it.
inline constexpr std::uint32_t KR_DISK_FRAME_FILE_LIMIT = 20480;

inline constexpr std::uint8_t DISK_CMD_PROGRAM_SIZE = 108;   // program image size, 4 bytes first-high
inline constexpr std::uint8_t DISK_CMD_PROGRAM_DATA = 109;   // the next up to 510 image bytes
inline constexpr std::uint8_t DISK_CMD_PROGRAM_END = 110;    // exclusive-or of the image bytes
inline constexpr std::uint8_t DISK_CMD_FINISH = 122;         // the five finish bytes of the edition
inline constexpr std::uint8_t DISK_CMD_DOWNLOAD_MODE = 124;  // AC690X: enter the download mode
inline constexpr std::uint8_t DISK_CMD_REGION_START = 125;   // address and length, first-high
inline constexpr std::uint8_t DISK_CMD_REGION_DATA = 126;    // the next up to 510 region bytes
inline constexpr std::uint8_t DISK_CMD_REGION_END = 127;     // exclusive-or of the region bytes

using DiskFrame = std::array<std::uint8_t, KR_DISK_FRAME_SIZE>;

// The frame of `command` with the first up to 510 bytes of `data`.
DiskFrame KR_DiskFrame_encode(std::uint8_t command, std::span<const std::uint8_t> data);
// 1 when the frame's last byte is the exclusive-or of the others that it covers (`dataLength`
// data bytes); tells what the device would accept.
int KR_DiskFrame_check(const DiskFrame& frame, std::size_t dataLength);

// Writes one frame of up to 510 of the `length` bytes into the open "temp.bin" and advances the
// owner's progress by 512; folds the data bytes into `runningXor` when given. The number of data
// bytes taken; 0 when the frame could not be written.
std::size_t KR_MachineDisk_sendFrame(std::uint8_t command, const std::uint8_t* data, MachineDisk* session,
                                     DataStream* frameFile, std::size_t length, std::uint8_t* runningXor);
// Sends `length` bytes for flash address `address` as one region (start, data frames, end) through
// a fresh "temp.bin"; a scrambled block is descrambled first. 1/0.
int KR_MachineDisk_writeRegion(std::uint32_t length, MachineDisk* session, std::uint32_t address,
                               const std::uint8_t* data, int scrambled);
// The end-of-work command through a fresh "temp.bin": 1 when all five bytes were taken.
int KR_MachineDisk_finish(MachineDisk* session);

namespace kr::disk {

// "temp.bin" in the root, created or emptied, written through to the medium; null without a
// folder or when it cannot be created.
DataStream* openFrameFile(const MachineDisk& session);
// The frame with exactly `data` as its data: true when all of it was taken.
bool sendWhole(MachineDisk& session, DataStream* frameFile, std::uint8_t command,
               std::span<const std::uint8_t> data, std::uint8_t* runningXor = nullptr);

}  // namespace kr::disk
