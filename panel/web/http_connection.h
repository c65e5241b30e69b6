// A connection for requests and answers, HTTP/1.1 with keep-alive: it reads a
// request within the bounds and timeouts of server.h, hands it to the routes
// and writes their answer; a push channel's request it hands on to a push
// connection (push_connection.h), with its slot. It takes one request at a
// time: a client's next request waits unread until the answer before is written.
//
// Every part of a request is bounded: its headers (header_limit), its body
// however it is sent (body_limit), a chunked body's chunk lines and trailer
// (chunk_line_limit). Its headers must come within the header timeout and the
// rest within request_timeout. A request that is not well-formed HTTP, or that
// names two Hosts, or whose Transfer-Encoding does not end in chunked, is
// answered 400 before the connection closes.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "panel/web/listener.h"

namespace zavran::web {

// Takes a slot for the connection just accepted and reads its first request;
// closes it when every slot is taken.
void start_http(Network& network, boost::asio::ip::tcp::socket socket);

}  // namespace zavran::web
