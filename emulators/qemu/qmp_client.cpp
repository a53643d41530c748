/*
 * Talks to QEMU's monitor one command at a time over a stream socket. connect() must succeed
 * first: it retries until QEMU listens on the socket, reads the greeting and negotiates, since
 * QEMU takes no ordinary command before that. execute() sends a line and takes the next message
 * that is not an event as its answer. Bytes received past the end of a line wait in the buffer for
 * the next read.
 */
#include "emulators/qemu/qmp_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace qemu {

namespace {

// An answer takes QEMU well under a second; one that does not come is a
// QEMU that hangs or is gone.
constexpr int ANSWER_WITHIN_MS = 10000;

}  // namespace

QmpClient::~QmpClient() {
    if (socket_ >= 0) {
        close(socket_);
    }
}

bool QmpClient::connect(const std::filesystem::path& socket, std::chrono::milliseconds within) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string name = socket.string();
    // The closing zero, copied below, needs room too: with Linux's 108 bytes a name of 107
    // characters fits and one of 108 does not.
    if (name.size() >= sizeof address.sun_path) {
        error_ = "the socket's name is too long: " + name;
        return false;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        // Each try gets a new socket, because one whose connect failed cannot portably be used
        // again.
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0) {
            error_ = std::string("no socket: ") + std::strerror(errno);
            return false;
        }
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        // Saved first, since close() may change errno.
        const int why = errno;
        close(socket_);
        socket_ = -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = "QEMU's monitor did not open: " + std::string(std::strerror(why));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::optional<nlohmann::json> greeting = read_message();
    if (!greeting || !greeting->contains("QMP")) {
        error_ = "QEMU's monitor did not greet: " + error_;
        return false;
    }
    return execute("qmp_capabilities").has_value();
}

std::optional<nlohmann::json> QmpClient::read_message() {
    for (;;) {
        // The buffer is searched before any wait: one recv may have brought several lines, and
        // polling for one that is already here could run into the time limit.
        const size_t line_end = buffer_.find('\n');
        if (line_end != std::string::npos) {
            const std::string line = buffer_.substr(0, line_end);
            buffer_.erase(0, line_end + 1);
            // The false makes a bad line come back as a discarded value instead of an exception.
            nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
            if (message.is_discarded()) {
                error_ = "not JSON: " + line;
                return std::nullopt;
            }
            if (!message.contains("event")) {
                return message;
            }
            continue;
        }
        pollfd readable = {socket_, POLLIN, 0};
        // The limit holds for each wait, not for the whole answer: events or parts of a line that
        // keep arriving start it anew.
        const int ready = poll(&readable, 1, ANSWER_WITHIN_MS);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            error_ = ready == 0 ? "QEMU did not answer" : std::strerror(errno);
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            error_ = got == 0 ? "QEMU closed its monitor" : std::strerror(errno);
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

std::optional<nlohmann::json> QmpClient::execute(const std::string& command,
                                                 const nlohmann::json& arguments) {
    if (socket_ < 0) {
        error_ = "not connected";
        return std::nullopt;
    }
    nlohmann::json message = {{"execute", command}};
    if (!arguments.is_null()) {
        message["arguments"] = arguments;
    }
    const std::string line = message.dump() + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
        // send may take only part of the line, so the loop goes on from `sent`. MSG_NOSIGNAL turns
        // a closed monitor into an EPIPE error instead of a SIGPIPE, which by default would end
        // the process.
        const ssize_t wrote = send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            error_ = std::string("cannot write to QEMU's monitor: ") + std::strerror(errno);
            return std::nullopt;
        }
        sent += static_cast<size_t>(wrote);
    }
    // Only the order ties an answer to its command, so the next command must not be sent before
    // this answer is read.
    std::optional<nlohmann::json> answer = read_message();
    if (!answer) {
        return std::nullopt;
    }
    if (answer->contains("error")) {
        // An error without a "desc" is shown as the whole answer.
        error_ = command + ": " + (*answer)["error"].value("desc", answer->dump());
        return std::nullopt;
    }
    return answer->value("return", nlohmann::json::object());
}

}  // namespace qemu
