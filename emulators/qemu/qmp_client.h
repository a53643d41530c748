// QEMU's machine monitor (QMP) on a unix socket: one JSON command a line,
// its answer a line, with the events QEMU sends between left out.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qemu {

class QmpClient {
  public:
    QmpClient() = default;
    ~QmpClient();
    QmpClient(const QmpClient&) = delete;
    QmpClient& operator=(const QmpClient&) = delete;

    // Connects to the socket QEMU makes at its start, trying until `within`
    // has passed, and leaves the greeting's capability negotiation.
    bool connect(const std::filesystem::path& socket, std::chrono::milliseconds within);
    // The command's "return", or nothing with error() set.
    std::optional<nlohmann::json> execute(const std::string& command,
                                          const nlohmann::json& arguments = nullptr);
    const std::string& error() const { return error_; }

  private:
    std::optional<nlohmann::json> read_message();
    int socket_ = -1;
    std::string buffer_;
    std::string error_;
};

}  // namespace qemu
