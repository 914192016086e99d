#pragma once
// Sending a prepared answer whole or in one of the web application's
// faulty ways, and long bodies made of one repeated piece, without holding
// them whole in memory. A HEAD request gets the head only.

#include "tools/club-server/HttpResponse.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace clubserver {

class ClientSocket;
struct HttpRequest;

enum class Delivery {
    Whole,
    Truncated,  // the whole Content-Length, half the body, then close
    Dropped,    // half the body, then a TCP reset
    Dripped,    // the head at once, the body in small pieces spread over the drip time
};

void sendAnswer(ClientSocket& client, const HttpRequest& request, int code, const std::string& contentType,
                const std::string& body, Delivery delivery = Delivery::Whole,
                std::chrono::milliseconds dripTime = std::chrono::milliseconds(0));

// The body is before, then count times unit, then after.
struct RepeatedBody {
    std::string before;
    std::string unit;
    std::size_t count = 0;
    std::string after;

    std::size_t size() const { return before.size() + unit.size() * count + after.size(); }
};

void sendRepeated(ClientSocket& client, const HttpRequest& request, int code, const std::string& contentType,
                  const RepeatedBody& body);

// A 200 text/plain answer of sizeBytes bytes of text, for the huge session answer.
RepeatedBody textOfSize(std::size_t sizeBytes);

}  // namespace clubserver
