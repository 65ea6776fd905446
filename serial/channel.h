// One record per serial device: its port, the ring of lines waiting to be sent,
// the reply being assembled and the handshake.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/port/port.h"

enum class ChannelKind { Pump, Valve };

inline constexpr int sendQueueSlots = 100;
inline constexpr int slotSize = 253;
inline constexpr int maxLineLen = 249;
inline constexpr int terminalRingSlots = 20;

struct SerialChannel {
    explicit SerialChannel(ChannelKind k, int timeoutMs) : kind(k), replyTimeoutMs(timeoutMs) {}

    const ChannelKind kind;
    std::atomic<int> portIndex{-1};
    std::atomic<port::Handle> handle{port::nullHandle};
    std::array<std::array<char, slotSize>, sendQueueSlots> sendQueue{};
    std::atomic<int> queueHead{0};
    std::atomic<int> queueTail{0};
    std::array<char, slotSize> lineBuf{};
    int lineLen = 0;                 // communication thread only
    std::array<char, slotSize> lastReply{};
    std::atomic<int> ready{1};
    const int replyTimeoutMs;
    std::atomic<int> replyCountdownMs{0};

    // Serialises storing, taking and emptying lines of the ring.
    std::mutex queueLock;
    // Serialises port operations against replacing the handle (Setup's Apply).
    std::mutex portLock;
};

extern SerialChannel pump;
extern SerialChannel valve;

// Pump replies kept for the Terminal window.
extern std::array<std::array<char, slotSize>, terminalRingSlots> terminalRing;
extern std::atomic<int> terminalRingHead;
extern std::atomic<int> terminalRingTail;
