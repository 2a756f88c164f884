#pragma once

// A named pipe put where a file is expected (POSIX), for tests of readers
// that must never wait for a writer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/// Makes a named pipe at `path`. Should a reader wait on it anyway, after a
/// few seconds the pipe is opened for writing and closed, which ends the
/// wait (the reader sees an empty file): readerWaited() then tells the test
/// to fail instead of hanging.
class PipeInPlace {
public:
    explicit PipeInPlace(std::string path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        watcher_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; }))
                return;
            while (!done_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    waited_ = true;
                    ::close(fd);
                }
                wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
            }
        });
    }
    ~PipeInPlace() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    PipeInPlace(const PipeInPlace&) = delete;
    PipeInPlace& operator=(const PipeInPlace&) = delete;

    bool made() const { return made_; }
    /// Whether a reader had to be freed from waiting for a writer.
    bool readerWaited() const { return waited_; }

private:
    std::string path_;
    bool made_ = false;
    std::atomic<bool> waited_{false};
    bool done_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread watcher_;
};
