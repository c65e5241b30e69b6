// A watcher's connection on the push channel: a WebSocket that the publisher
// sends each update through, its fields and its picture in one binary message.
// Its updates wait in a short queue (push_text_queue), no more than one of them
// with a picture, so a watcher that reads slowly sees fewer pictures, and it
// takes patches only while it holds the picture before (see publisher.h). It reads from the watcher the
// scale to show it the window at ({"scale": S}) and the closing frame, and
// closes the channel with the reason on anything else; it pings a watcher that
// has sent nothing for a while, and drops one that does not answer.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "panel/web/listener.h"

namespace zavran::web {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Answers the upgrade request and joins the watcher to the publisher.
void start_push(Network& network, boost::asio::ip::tcp::socket socket, UpgradeRequest request,
                std::unique_ptr<ConnectionSlots::Slot> slot, PushAsk ask);

}  // namespace zavran::web
