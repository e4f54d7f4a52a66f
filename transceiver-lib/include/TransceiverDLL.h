/* The transceiver library's C contract: 14 functions with C linkage, bound at run time by name
 * (dlopen/QLibrary) from libTransceiverDLL.so in the program folder. Plain C so any host can include it. */
#ifndef TRANSCEIVER_DLL_H
#define TRANSCEIVER_DLL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TRANSCEIVER_DLL_BUILD)
#define TRANSCEIVER_API __attribute__((visibility("default")))
#else
#define TRANSCEIVER_API
#endif

/* One packet from the transceiver. Valid only during the packet callback: copy what you keep. */
typedef struct TransceiverPacket {
    int32_t SensorID; /* radio id; TRANSCEIVER_SELF_ID for the transceiver itself */
    int32_t RSSI;     /* received signal strength, dBm */
    int64_t Time;     /* local wall-clock seconds since 1970-01-01 00:00:00, no time zone applied */
    int32_t Tipo;     /* measure code, TRANSCEIVER_MEASURE_*; TRANSCEIVER_TIPO_ACK with TRANSCEIVER_SELF_ID */
    int32_t Value;    /* reading x 100 */
} TransceiverPacket;

#ifdef __cplusplus
#define TRANSCEIVER_STATIC_ASSERT static_assert
#else
#define TRANSCEIVER_STATIC_ASSERT _Static_assert
#endif
TRANSCEIVER_STATIC_ASSERT(sizeof(TransceiverPacket) == 24, "TransceiverPacket must be 24 bytes");
TRANSCEIVER_STATIC_ASSERT(offsetof(TransceiverPacket, SensorID) == 0, "SensorID at 0");
TRANSCEIVER_STATIC_ASSERT(offsetof(TransceiverPacket, RSSI) == 4, "RSSI at 4");
TRANSCEIVER_STATIC_ASSERT(offsetof(TransceiverPacket, Time) == 8, "Time at 8");
TRANSCEIVER_STATIC_ASSERT(offsetof(TransceiverPacket, Tipo) == 16, "Tipo at 16");
TRANSCEIVER_STATIC_ASSERT(offsetof(TransceiverPacket, Value) == 20, "Value at 20");

enum {
    TRANSCEIVER_SELF_ID = -9999,
    TRANSCEIVER_TIPO_ACK = -1,
    TRANSCEIVER_MEASURE_TEMPERATURE = 0,
    TRANSCEIVER_MEASURE_LIGHT = 1,
    TRANSCEIVER_MEASURE_HUMIDITY = 2,
    TRANSCEIVER_MEASURE_BATTERY = 3,
    TRANSCEIVER_MEASURE_STATE = 4,
    TRANSCEIVER_MEASURE_STATISTICS_FIRST = 5,
    TRANSCEIVER_MEASURE_STATISTICS_LAST = 9
};

/* Results of the functions and codes of the port error event. 0 is success everywhere. */
enum {
    TRANSCEIVER_OK = 0,
    TRANSCEIVER_E_NO_PORT_OBJECT = 1, /* Transceiver_CreatePort was not called */
    TRANSCEIVER_E_PORT_NOT_SET = 2,   /* Transceiver_SetPort was not called or not accepted */
    TRANSCEIVER_E_BAD_ARGUMENT = 3,   /* port number outside 1..255 or an unsupported baud rate */
    TRANSCEIVER_E_NO_DEVICE = 4,      /* the port number names no device */
    TRANSCEIVER_E_OPEN_FAILED = 5,    /* the device exists but cannot be opened or configured */
    TRANSCEIVER_E_NOT_OPEN = 6,
    TRANSCEIVER_E_WRITE_FAILED = 7,
    TRANSCEIVER_E_TIMEOUT = 8,      /* the device did not answer within the bound */
    TRANSCEIVER_E_REFUSED = 9,      /* the device answered with a failure status */
    TRANSCEIVER_E_DEVICE_LOST = 10, /* error event: the device hung up or vanished */
    TRANSCEIVER_E_READ_FAILED = 11, /* error event: reading the port failed otherwise */
    /* Transceiver_SendFirmware refuses the file without sending anything: */
    TRANSCEIVER_E_FIRMWARE_UNREADABLE = 20,
    TRANSCEIVER_E_FIRMWARE_TOO_SHORT = 21,
    TRANSCEIVER_E_FIRMWARE_BAD_MAGIC = 22,
    TRANSCEIVER_E_FIRMWARE_BAD_VERSION = 23,
    TRANSCEIVER_E_FIRMWARE_BAD_LENGTH = 24, /* declared image length is zero, too large or not the file's */
    TRANSCEIVER_E_FIRMWARE_BAD_CHECKSUM = 25
};

/* Callbacks run on the thread that called Transceiver_CreatePort, from its Qt event loop, one at a time
 * and in arrival order, in short turns with the rest of the event loop running between them. */
typedef void (*TransceiverPacketProc)(const TransceiverPacket* packet);
typedef void (*TransceiverEventProc)(void);
typedef void (*TransceiverErrorProc)(int32_t code);
/* Optional, beside the 14: a packet with the moment the reader thread read it (milliseconds since
 * 1970-01-01, from the clock the host registered, else the system clock), so a host that was busy when
 * it came still knows when it came. */
typedef void (*TransceiverStampedPacketProc)(const TransceiverPacket* packet, int64_t arrivalMSecs);
/* Called on the reader thread for every packet read: it must be safe from any thread and quick. */
typedef int64_t (*TransceiverClockProc)(void);

/* Function-pointer types for binding by name. */
typedef int32_t (*Transceiver_CreatePort_t)(void);
typedef int32_t (*Transceiver_DestroyPort_t)(void);
typedef int32_t (*Transceiver_SetPort_t)(int32_t comPort, int32_t baudRate);
typedef int32_t (*Transceiver_OpenPort_t)(void);
typedef int32_t (*Transceiver_ClosePort_t)(void);
typedef int32_t (*Transceiver_IsConnected_t)(void);
typedef int32_t (*Transceiver_ClearSensors_t)(uint8_t waitForAnswer);
typedef int32_t (*Transceiver_AddSensor_t)(int32_t sensorId, int32_t reserved);
typedef int32_t (*Transceiver_CommitSensors_t)(int32_t reserved);
typedef int32_t (*Transceiver_SendFirmware_t)(const char* path);
typedef void (*Transceiver_SetOnPacketEventProc_t)(TransceiverPacketProc proc);
typedef void (*Transceiver_SetOnPortAfterOpenEventProc_t)(TransceiverEventProc proc);
typedef void (*Transceiver_SetOnPortAfterCloseEventProc_t)(TransceiverEventProc proc);
typedef void (*Transceiver_SetOnPortErrorEventProc_t)(TransceiverErrorProc proc);
typedef void (*Transceiver_SetOnStampedPacketEventProc_t)(TransceiverStampedPacketProc proc);
typedef void (*Transceiver_SetArrivalClock_t)(TransceiverClockProc clock);

/* Creates the port object on the calling thread; a second call keeps the existing object. */
TRANSCEIVER_API int32_t Transceiver_CreatePort(void);
/* Closes the port and discards the object; events already queued are still delivered. */
TRANSCEIVER_API int32_t Transceiver_DestroyPort(void);
/* Chooses COM<comPort> and its baud rate for the next Transceiver_OpenPort. 0 = accepted. */
TRANSCEIVER_API int32_t Transceiver_SetPort(int32_t comPort, int32_t baudRate);
/* Opens the chosen port (reopens it when already open). 0 = opened, else a TRANSCEIVER_E_* code; a failed
 * open raises no error event. */
TRANSCEIVER_API int32_t Transceiver_OpenPort(void);
TRANSCEIVER_API int32_t Transceiver_ClosePort(void);
/* 0 open, -1 closed, -2 no port object. */
TRANSCEIVER_API int32_t Transceiver_IsConnected(void);
/* Empties the device's pending sensor list. With waitForAnswer non-zero, waits (bounded) for the device's
 * answer and returns 0 only when it came. */
TRANSCEIVER_API int32_t Transceiver_ClearSensors(uint8_t waitForAnswer);
/* Appends a sensor to the device's pending list; reserved must be 0. */
TRANSCEIVER_API int32_t Transceiver_AddSensor(int32_t sensorId, int32_t reserved);
/* Makes the pending list the one the device forwards; waits (bounded) for its acknowledgement, which also
 * arrives as the packet {TRANSCEIVER_SELF_ID, 0, 0, TRANSCEIVER_TIPO_ACK, 0}. reserved must be 0. */
TRANSCEIVER_API int32_t Transceiver_CommitSensors(int32_t reserved);
/* Checks a *.hlv firmware file and streams it to the device in acknowledged chunks. 0 = installed. */
TRANSCEIVER_API int32_t Transceiver_SendFirmware(const char* path);
TRANSCEIVER_API void Transceiver_SetOnPacketEventProc(TransceiverPacketProc proc);
TRANSCEIVER_API void Transceiver_SetOnPortAfterOpenEventProc(TransceiverEventProc proc);
TRANSCEIVER_API void Transceiver_SetOnPortAfterCloseEventProc(TransceiverEventProc proc);
TRANSCEIVER_API void Transceiver_SetOnPortErrorEventProc(TransceiverErrorProc proc);
/* Optional extensions: a host binds them when present. While a stamped packet procedure is set it
 * receives the packets instead of the plain one. */
TRANSCEIVER_API void Transceiver_SetOnStampedPacketEventProc(TransceiverStampedPacketProc proc);
/* The clock the reader thread stamps packets with; NULL goes back to the system clock. */
TRANSCEIVER_API void Transceiver_SetArrivalClock(TransceiverClockProc clock);

#ifdef __cplusplus
}
#endif

#endif /* TRANSCEIVER_DLL_H */
