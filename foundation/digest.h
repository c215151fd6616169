// SHA-256 digests of files and bytes (through nettle), for checking that a download is the
// package its version text announced and for showing what package a file holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr std::size_t KR_SHA256_SIZE = 32;
using Sha256Digest = std::array<std::uint8_t, KR_SHA256_SIZE>;

Sha256Digest KR_Sha256_ofBytes(std::span<const std::uint8_t> bytes);
// The digest of the whole file, read in pieces; nothing when it cannot be read to its end.
std::optional<Sha256Digest> KR_Sha256_ofFile(const char16_t* path);
// 64 lower-case hexadecimal digits.
std::string KR_Sha256_hex(const Sha256Digest& digest);
