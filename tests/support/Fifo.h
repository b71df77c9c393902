#pragma once
// A FIFO for tests of code that must refuse one without opening it for reading: a reader that does
// open it would wait for a writer for ever, so a writer comes by now and then and leaves at once. The
// reader then sees an empty input, and a test that expects a refusal fails instead of hanging.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace pck::test {

class Fifo {
public:
    explicit Fifo(std::string path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("Cannot make the FIFO " + path_);
        writer_ = std::thread([this] {
            while (!stop_) {
                // Succeeds only while a reader has it open.
                int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Fifo() {
        stop_ = true;
        writer_.join();
        unlink(path_.c_str());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

}  // namespace pck::test
#endif
