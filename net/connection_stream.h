// The TCP connection backing of DataStream.
#pragma once

#include "foundation/stream.h"
#include "net/tcp.h"

// A stream in mode KR_STREAM_CONNECTION whose read, write and close are KR_Tcp_recv, KR_Tcp_send
// (any negative result as -1) and KR_Tcp_close; it owns the connection from then on, also when
// the record cannot be made (the connection is then closed and null returned).
DataStream* KR_Stream_openConnection(TcpConnection* connection);
