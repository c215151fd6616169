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
