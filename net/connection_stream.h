// The TCP connection backing of DataStream.
#pragma once

#include "foundation/stream.h"
#include "net/tcp.h"

// A stream in mode KR_STREAM_CONNECTION with read, write and close only: reads are KR_Tcp_recv
// through a receive buffer below the stream (the peer's close reads as 0, errors and time-outs
// as -1), writes are KR_Tcp_send (-1 on an error), close is KR_Tcp_close. The stream owns the
// connection from then on, also when it cannot be made (the connection is then closed and null
// returned).
DataStream* KR_Stream_openConnection(TcpConnection* connection);

// Limits on how long the reads of a connection stream may take altogether, so that a server
// that trickles its answer cannot hold a transfer for ever: past the deadline every read fails,
// and so does every read once a stretch of lowSpeedMs milliseconds brought fewer than
// lowSpeedBytes bytes (as curl's speed limit). A zero deadline or stretch is no limit.
struct ConnectionPace {
  std::uint64_t deadlineTick;  // a kr::platform::tickMilliseconds() value
  std::int64_t lowSpeedBytes;
  int lowSpeedMs;
};

// Sets the limits of a stream made by KR_Stream_openConnection; the first stretch starts now.
// 0 for any other stream.
int KR_Stream_paceConnection(DataStream* stream, const ConnectionPace& pace);
