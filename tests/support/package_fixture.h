// Building and opening packages in tests: every fixture package is made by the package builder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <span>

#include "package/authoring/builder.h"
#include "package/package.h"
#include "package/reader.h"

namespace kr::test {

// Takes described content to package bytes and parses bytes back from memory, with no disk file
// between. A failed build is recorded as a non-fatal failure, so the test runs on with whatever
// bytes the result holds.
inline package::Bytes buildOrFail(const package::PackageContent& content) {
  package::BuildResult built = package::buildPackage(content);
  EXPECT_TRUE(built.ok()) << built.error;
  return built.bytes;
}

inline package::PackagePtr openBytes(std::span<const std::uint8_t> bytes,
                                     package::OpenReport* report = nullptr) {
  package::MemorySource source(bytes);
  return package::PackagePtr(package::openPackage(source, report));
}

inline package::Bytes randomBytes(std::size_t n, std::uint32_t seed) {
  // The same seed gives the same bytes on every run; each byte is the low 8 bits of one draw.
  std::mt19937 rng(seed);
  package::Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// The span owns nothing, so it must not be used after the blob's data is freed.
inline std::span<const std::uint8_t> bytesOf(const DataBlob& blob) {
  return {blob.data, blob.size};
}

}  // namespace kr::test
