// Mounting a simulated disk device in a test: FUSE is not usable everywhere (it needs root and
// /dev/fuse), and where it is not the test is skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Mounts the device or skips the test with the reason FUSE cannot be used here.
#define KR_MOUNT_OR_SKIP(device)                           \
  do {                                                     \
    std::string whyNot_;                                   \
    if (!(device).mount(whyNot_)) GTEST_SKIP() << whyNot_; \
  } while (0)
