/*
 * Opens and configures a POSIX serial line and bounds writes to it in time. BaudToSpeed turns a
 * baud rate into the termios speed that OpenSerialLine applies, and OpenSerialLine returns a
 * non-blocking raw descriptor, so reads and writes answer EAGAIN instead of blocking and WriteAll
 * and its callers wait in poll instead.
 */
#include "serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace transceiver {

// Only the listed rates map; any other, such as 14400, yields nullopt.
std::optional<speed_t> BaudToSpeed(int32_t baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 500000:
            return B500000;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        case 2000000:
            return B2000000;
        default:
            return std::nullopt;
    }
}

int OpenSerialLine(const std::string& path, speed_t speed) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    // Every failure after the open closes the descriptor before returning -1.
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem control lines and CREAD enables the receiver; clearing CSTOPB, PARENB
    // and CRTSCTS gives one stop bit, no parity and no hardware flow control, on top of the 8-bit
    // raw mode from cfmakeraw.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN 1 makes a read with no data answer EAGAIN, so a read of 0 bytes can only mean hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return -1;
    }
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole call: if the first wait uses 600 ms of a 1000 ms bound, later
    // waits get only the remaining 400 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd{fd, POLLOUT, 0};
        // A timeout here loops back; the next write answers EAGAIN again and left is then at most
        // 0, so the call returns false.
        const int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
    return true;
}

}  // namespace transceiver
