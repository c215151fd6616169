// The minimal HTTP/1.1 client that fetches the version text, update packages and tool bundles.
//
// One GET per connection ("Connection: Close"), no HTTPS, proxy, chunked transfer or
// compression; the body is written into any DataStream the caller gives. A "Location" header
// that comes with a 200 answer is followed (a bounded number of times); other statuses,
// redirects included, fail. A body is complete only when every announced byte arrived, and no
// byte past the announced length is ever read.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

struct DataStream;

// (user value, progress in ten-thousandths, bytes received, bytes total); a negative result stops
// the transfer. It is called with 0 once the head is read, then whenever the progress value
// changed and kHttpProgressBytes more bytes or kHttpProgressMs passed since the last call, and
// at the end with 10000: every byte reported has been written to the destination.
using HttpProgressCallback = int (*)(void* user, int progress, std::int64_t received, std::int64_t total);

inline constexpr std::size_t kHttpHostCapacity = 1024;
inline constexpr std::size_t kHttpPathCapacity = 1024;
inline constexpr std::size_t kHttpLocationCapacity = 1024;
inline constexpr std::size_t kHttpRequestCapacity = 4096;
// The body moves through one buffer of this size: each receive lands in it straight from the
// connection and each write to the destination takes it from there.
inline constexpr std::size_t kHttpBodyBufferSize = 256 * 1024;
inline constexpr std::int64_t kHttpProgressBytes = 1024 * 1024;
inline constexpr int kHttpProgressMs = 100;
// Longest chain of "Location" answers followed before the request fails.
inline constexpr int kHttpMaxLocations = 8;
// A response head (status line and headers) longer than this is refused as malformed.
inline constexpr std::size_t kHttpMaxHeadBytes = 64 * 1024;

// 1 when a 200 answer arrived and its whole body (as many bytes as announced) was written to
// destination; 0 on any failure, after which destination may hold part of a body.
int KR_Http_get(const char* url, DataStream* destination, HttpProgressCallback progress, void* user);
// KR_Http_get for a body kept in memory: an answer (the last one of a Location chain) that announces
// more than maxBodyBytes fails as soon as its head is read, before a progress report or any body
// byte, so that a server can neither make the caller hold a huge body nor wait for one it never
// sends. File downloads use KR_Http_get, which takes any length.
int KR_Http_getAtMost(const char* url, DataStream* destination, std::int64_t maxBodyBytes,
                      HttpProgressCallback progress, void* user);

// Limits of one transfer beyond the time-outs of its connections, so that a server that
// trickles its answer (status line, headers or body) cannot keep the caller waiting for ever.
// A zero deadline or stretch is no limit.
struct HttpTransferLimits {
  // An answer (the last one of a Location chain) announcing more fails on its head.
  std::int64_t maxBodyBytes = std::numeric_limits<std::int64_t>::max();
  // The whole transfer, every answer of a Location chain and its connect included.
  int deadlineMs = 0;
  // A connection that brings fewer than lowSpeedBytes in any stretch of lowSpeedMs fails.
  std::int64_t lowSpeedBytes = 0;
  int lowSpeedMs = 0;
};

// KR_Http_get within the limits; what ran out gives 0 like any other failure.
int KR_Http_getLimited(const char* url, DataStream* destination, const HttpTransferLimits& limits,
                       HttpProgressCallback progress, void* user);

// Splits "[http://]host[:port]/path" into its parts (each cut to its buffer, which is left
// terminated). 0 on success; -1 when no "/" follows the host or the port is not 1..65534.
int KR_Http_parseUrl(const char* url, std::span<char> host, std::span<char> path, int* port);

// Reads the status line and headers, leaving the stream at the first byte of the body. The
// status code (never negative), or -1 when the status line is missing or malformed, the head is cut off, too
// long or holds a zero byte, or its location does not fit the buffer. A header counts only when its name (any
// case) opens the line, followed at once by a colon. contentLength is 0 without a "Content-Length" header,
// and -1 when no length can be trusted: a value that is not plain digits or out of range, two different
// values, or a "Transfer-Encoding" header of any kind. After -1 the location is empty and the length 0.
int KR_Http_readResponseHead(DataStream* connection, std::int64_t* contentLength, std::span<char> location);
