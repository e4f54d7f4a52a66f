#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// POSIX termios and poll() rather than QSerialPort: the reader is a plain thread with no Qt event loop of
// its own, poll() reports a vanished device (hang-up or EIO from a USB adapter or a pty whose other side
// closed) directly, and writes can be bounded in time.
namespace transceiver {

// The termios speed for a baud rate; nullopt when the line cannot run at that rate.
std::optional<speed_t> BaudToSpeed(int32_t baud);

// Opens a serial device (or pty slave) non-blocking in raw 8N1 mode without flow control, drops whatever
// was left unread from an earlier session, and returns the descriptor or -1.
int OpenSerialLine(const std::string& path, speed_t speed);

// Writes all bytes, waiting for room at most `timeoutMs` in total. False on error or when the line stayed
// full: a stuck device must never hold the caller longer than the bound.
bool WriteAll(int fd, const uint8_t* data, size_t size, int timeoutMs);

}  // namespace transceiver
