/*
 * Drives one serial line to the device. open starts a reader thread that polls the line and an
 * eventfd, feeds the bytes to a frame parser, batches decoded readings and hands them, with open,
 * close and error events, to the dispatcher for the host thread. A request takes a sequence
 * number, arms the single waiter under answerMutex_, writes its frame and blocks until the reader
 * matches the answer, reports the line lost, or the timeout passes. fd_ is shared under ioMutex_
 * by host writes and the reader's loss handling, and close joins the reader before it closes the
 * line itself.
 */
#include "port.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "protocol/firmware_file.h"
#include "protocol/port_naming.h"
#include "serial_line.h"

namespace transceiver {
namespace {

// The return after the switch covers a value outside the listed enumerators.
int32_t FirmwareErrorCode(FirmwareFileError error) {
    switch (error) {
        case FirmwareFileError::kNone:
            return TRANSCEIVER_OK;
        case FirmwareFileError::kUnreadable:
            return TRANSCEIVER_E_FIRMWARE_UNREADABLE;
        case FirmwareFileError::kTooShort:
            return TRANSCEIVER_E_FIRMWARE_TOO_SHORT;
        case FirmwareFileError::kBadMagic:
            return TRANSCEIVER_E_FIRMWARE_BAD_MAGIC;
        case FirmwareFileError::kBadVersion:
            return TRANSCEIVER_E_FIRMWARE_BAD_VERSION;
        case FirmwareFileError::kBadLength:
            return TRANSCEIVER_E_FIRMWARE_BAD_LENGTH;
        case FirmwareFileError::kBadChecksum:
            return TRANSCEIVER_E_FIRMWARE_BAD_CHECKSUM;
    }
    return TRANSCEIVER_E_FIRMWARE_UNREADABLE;
}

// Reads per wake-up before looking at the stop request again.
constexpr int kReadsPerWake = 16;

}  // namespace

// Both arguments are checked before either is stored, so a bad call keeps the earlier setting:
// comPort 0 or baud 14400 (no speed from BaudToSpeed) returns bad argument. The values take effect
// at the next open.
int32_t Port::setPort(int32_t comPort, int32_t baud) {
    const auto speed = BaudToSpeed(baud);
    if (comPort < 1 || comPort > 255 || !speed)
        return TRANSCEIVER_E_BAD_ARGUMENT;
    comPort_ = comPort;
    speed_ = *speed;
    portSet_ = true;
    return TRANSCEIVER_OK;
}

int32_t Port::open() {
    if (!portSet_)
        return TRANSCEIVER_E_PORT_NOT_SET;
    close();  // reopening starts a clean session; also joins a reader that ended because the device vanished
    const auto path = ResolvePortDevice(comPort_, ProgramFolder());
    if (!path)
        return TRANSCEIVER_E_NO_DEVICE;
    const int fd = OpenSerialLine(*path, speed_);
    if (fd < 0)
        return TRANSCEIVER_E_OPEN_FAILED;
    // The eventfd is the reader's stop signal: stopReader writes to it and the reader's poll wakes
    // on it. On failure the line just opened is closed again before returning.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        ::close(fd);
        return TRANSCEIVER_E_OPEN_FAILED;
    }
    {
        // Set under ioMutex_ because send, isConnected and the reader's lose read fd_ under the
        // same lock.
        std::lock_guard<std::mutex> lock(ioMutex_);
        fd_ = fd;
    }
    // Queued before the reader starts, so no packet can overtake it.
    postSimple(PortEvent::Kind::kAfterOpen);
    // The reader gets both descriptors by value, so it never reads the members that close later
    // resets.
    reader_ = std::thread(&Port::readerLoop, this, fd, wakeFd_);
    return TRANSCEIVER_OK;
}

// The reader is joined first, so it cannot close the line while this runs. kAfterClose is posted
// only when this call closed the line: after a loss, lose has already closed it and posted its own
// kAfterClose, so the host sees one either way.
int32_t Port::close() {
    stopReader();
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> lock(ioMutex_);
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
            wasOpen = true;
        }
    }
    if (wasOpen)
        postSimple(PortEvent::Kind::kAfterClose);
    return TRANSCEIVER_OK;
}

void Port::shutdownQuietly() {
    stopReader();
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Returns 0 when open and -1 when not, not a boolean.
int32_t Port::isConnected() {
    std::lock_guard<std::mutex> lock(ioMutex_);
    return fd_ >= 0 ? 0 : -1;
}

void Port::stopReader() {
    if (reader_.joinable()) {
        // The host thread, which drains the queue, waits for the reader here: a reader held back by a
        // full queue must go on (its reading is queued, not dropped) and see the stop request.
        dispatcher_->suspendWaiting();
        // Adding 1 to the eventfd counter makes it readable, which the reader's poll reports on
        // fds[1].
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        reader_.join();
        // Suspension is counted, so this pairs with the suspend above and leaves any outer
        // suspension in place.
        dispatcher_->resumeWaiting();
    }
    // Closed only after the join, since the reader polls this descriptor until it returns.
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void Port::postSimple(PortEvent::Kind kind, int32_t code) {
    PortEvent event;
    event.kind = kind;
    event.code = code;
    dispatcher_->post(event);
}

void Port::readerLoop(int fd, int wakeFd) {
    FrameParser parser(IsDeviceFrame, [this](const Frame& frame) { handleFrame(frame); });
    uint8_t buffer[4096];
    // Room for the most readings one buffer can hold, plus one, so a full read's readings fit
    // without the vector growing.
    readings_.reserve(sizeof buffer / (kHeaderSize + kReadingPayloadSize + kCrcSize) + 1);
    // Every way out passes what was read on first.
    struct Flush {
        Port* port;
        ~Flush() { port->flushReadings(); }
    } flushOnExit{this};
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // Waits without limit unless the parser holds part of a frame; then after kLineIdleMs (100
        // ms) of silence poll returns 0 and expire gives those bytes up.
        const int ready = ::poll(fds, 2, parser.holdingBytes() ? kLineIdleMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            lose(TRANSCEIVER_E_READ_FAILED);
            return;
        }
        // The stop request is checked before data, so the reader exits even while the line keeps
        // delivering.
        if (fds[1].revents != 0)
            return;  // close requested
        if (ready == 0) {
            parser.expire();
            flushReadings();
            continue;
        }
        if (fds[0].revents & POLLIN) {
            // Data that came before a hang-up is still taken before the loss is reported.
            for (int i = 0; i < kReadsPerWake; ++i) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    parser.feed(buffer, static_cast<size_t>(n));
                    flushReadings();
                    continue;
                }
                // The line is drained for now: back to poll.
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (n < 0 && errno == EINTR)
                    continue;
                // 0 bytes with VMIN 1 is a hang-up; EIO/ENXIO/ENODEV is how vanished devices and closed
                // pty masters answer.
                const bool vanished = n == 0 || errno == EIO || errno == ENXIO || errno == ENODEV;
                lose(vanished ? TRANSCEIVER_E_DEVICE_LOST : TRANSCEIVER_E_READ_FAILED);
                return;
            }
            // After the read limit or a drained line, poll again.
            continue;
        }
        // Reached only when POLLIN was not set, so nothing is left to read.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            lose(TRANSCEIVER_E_DEVICE_LOST);
            return;
        }
    }
}

// Runs on the reader thread from inside parser.feed. Readings are only batched; any other frame
// first queues the batch, so events reach the host in line order.
void Port::handleFrame(const Frame& frame) {
    if (frame.type == kReading) {
        if (const auto reading = DecodeReading(frame)) {
            PortEvent event;
            event.packet = {reading->sensorId, reading->rssi, reading->time, reading->measure,
                            reading->value};
            event.arrivalMSecs = ArrivalStamp();
            readings_.push_back(event);
        }
        return;
    }
    flushReadings();
    const auto answer = DecodeAnswer(frame);
    // A frame that does not decode as an answer is dropped.
    if (!answer)
        return;
    if (frame.type == kCommitAnswer && answer->status == kStatusOk) {
        // Also reported for a commit whose caller stopped waiting: the device did take the list.
        PortEvent event;
        event.packet = {TRANSCEIVER_SELF_ID, 0, 0, TRANSCEIVER_TIPO_ACK, 0};
        dispatcher_->post(event);
    }
    std::lock_guard<std::mutex> lock(answerMutex_);
    // Only the armed request matches: the same seq and either its answer type or an error frame.
    // An answer to a request that timed out carries an older seq and is ignored; done stops a
    // second frame from overwriting the first.
    if (waiter_.active && !waiter_.done && frame.seq == waiter_.seq &&
        (frame.type == waiter_.answerType || frame.type == kError)) {
        waiter_.done = true;
        waiter_.gotType = frame.type;
        waiter_.answer = *answer;
        answerCv_.notify_all();
    }
}

void Port::flushReadings() {
    if (readings_.empty())
        return;
    // A host that cannot keep up holds the reader here; the unread bytes slow the line down.
    dispatcher_->postWhenRoom(readings_);
    // clear keeps the capacity for the next batch.
    readings_.clear();
}

// Readings already read are queued before the error event. When fd_ is already closed nothing is
// posted, and marking the waiter lost makes a blocked request return device lost at once instead
// of running out its timeout.
void Port::lose(int32_t code) {
    flushReadings();
    {
        std::lock_guard<std::mutex> lock(ioMutex_);
        if (fd_ < 0)
            return;
        ::close(fd_);
        fd_ = -1;
    }
    {
        std::lock_guard<std::mutex> lock(answerMutex_);
        waiter_.lost = true;
        answerCv_.notify_all();
    }
    postSimple(PortEvent::Kind::kError, code);
    postSimple(PortEvent::Kind::kAfterClose);
}

// Encoded outside the lock; the write runs under ioMutex_, so frames from different calls never
// interleave and the reader cannot close the line mid-write. The write gives up after
// kWriteTimeoutMs.
int32_t Port::send(uint8_t type, uint8_t seq, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> frame = EncodeFrame(type, seq, payload);
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (fd_ < 0)
        return TRANSCEIVER_E_NOT_OPEN;
    return WriteAll(fd_, frame.data(), frame.size(), kWriteTimeoutMs) ? TRANSCEIVER_OK
                                                                      : TRANSCEIVER_E_WRITE_FAILED;
}

uint8_t Port::takeSeq() {
    std::lock_guard<std::mutex> lock(answerMutex_);
    const uint8_t seq = nextSeq_;
    // Counts 1 to 255 and wraps to 1: after 255 comes 1, never 0.
    nextSeq_ = static_cast<uint8_t>(nextSeq_ == 255 ? 1 : nextSeq_ + 1);  // 0 marks unsolicited frames
    return seq;
}

int32_t Port::request(uint8_t type, const std::vector<uint8_t>& payload, uint8_t answerType, int timeoutMs,
                      Answer* answer) {
    // The waiter is armed before the frame is written, so an answer that arrives at once is still
    // matched.
    const uint8_t seq = takeSeq();
    {
        std::lock_guard<std::mutex> lock(answerMutex_);
        waiter_ = Waiter{};
        waiter_.active = true;
        waiter_.answerType = answerType;
        waiter_.seq = seq;
    }
    const int32_t sent = send(type, seq, payload);
    // The answer comes behind readings the host does not take while it waits here.
    dispatcher_->suspendWaiting();
    std::unique_lock<std::mutex> lock(answerMutex_);
    if (sent == TRANSCEIVER_OK) {
        answerCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return waiter_.done || waiter_.lost; });
    }
    // answerMutex_ is released while calling into the dispatcher and taken again for the snapshot.
    lock.unlock();
    dispatcher_->resumeWaiting();
    lock.lock();
    // Copied, then disarmed, so frames arriving later match nothing.
    const Waiter result = waiter_;
    waiter_.active = false;
    if (sent != TRANSCEIVER_OK)
        return sent;
    if (result.done) {
        if (answer)
            *answer = result.answer;
        // An error frame or a status other than ok counts as refused; the answer is copied out in
        // every done case.
        return result.gotType == kError || result.answer.status != kStatusOk ? TRANSCEIVER_E_REFUSED
                                                                             : TRANSCEIVER_OK;
    }
    // Not answered: device lost if lose ran meanwhile, otherwise timeout.
    return result.lost ? TRANSCEIVER_E_DEVICE_LOST : TRANSCEIVER_E_TIMEOUT;
}

int32_t Port::clearSensors(bool waitForAnswer) {
    // The single payload byte tells the device whether to answer; without an answer only the frame
    // is sent, under a fresh seq.
    const std::vector<uint8_t> payload{static_cast<uint8_t>(waitForAnswer ? 1 : 0)};
    if (!waitForAnswer)
        return send(kClear, takeSeq(), payload);
    return request(kClear, payload, kClearAnswer, kAnswerTimeoutMs);
}

int32_t Port::addSensor(int32_t sensorId) {
    std::vector<uint8_t> payload;
    // The id is written as its unsigned 32-bit value, so a negative id goes out as a large number.
    PutU32(payload, static_cast<uint32_t>(sensorId));
    return send(kAddSensor, takeSeq(), payload);
}

int32_t Port::commit() {
    return request(kCommit, {}, kCommitAnswer, kAnswerTimeoutMs);
}

// The file is checked before the line, and a null path is read as an empty one. Begin announces
// size and checksum; each chunk carries its 4-byte offset before its bytes; end gets the longer
// timeout. With a 10-byte image and a chunk size of 4, chunks go at offsets 0, 4 and 8 with 4, 4
// and 2 bytes, and the answers must report 4, 8 and 10.
int32_t Port::sendFirmware(const char* path) {
    const FirmwareImage firmware = ReadFirmwareFile(path ? path : "");
    if (firmware.error != FirmwareFileError::kNone)
        return FirmwareErrorCode(firmware.error);
    if (isConnected() != 0)
        return TRANSCEIVER_E_NOT_OPEN;

    const auto size = static_cast<uint32_t>(firmware.image.size());
    std::vector<uint8_t> begin;
    PutU32(begin, size);
    PutU32(begin, firmware.crc32);
    // Any non-zero result ends the transfer and is returned as it is.
    if (const int32_t rc = request(kFirmwareBegin, begin, kFirmwareAnswer, kAnswerTimeoutMs))
        return rc;

    for (uint32_t offset = 0; offset < size;) {
        const uint32_t take = std::min<uint32_t>(kFirmwareChunkSize, size - offset);
        std::vector<uint8_t> chunk;
        chunk.reserve(4 + take);
        PutU32(chunk, offset);
        chunk.insert(chunk.end(), firmware.image.begin() + offset, firmware.image.begin() + offset + take);
        Answer answer;
        if (const int32_t rc = request(kFirmwareChunk, chunk, kFirmwareAnswer, kAnswerTimeoutMs, &answer))
            return rc;
        // The device reports how much it holds; anything else means it and we disagree on the image.
        if (answer.detail != offset + take)
            return TRANSCEIVER_E_REFUSED;
        offset += take;
    }
    return request(kFirmwareEnd, {}, kFirmwareAnswer, kFirmwareEndTimeoutMs);
}

}  // namespace transceiver
