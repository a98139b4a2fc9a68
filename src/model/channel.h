// The process-wide channel table (ids from 1 in declaration order, 0 meaning
// no channel) with its urgent-channel count, and ChannelSet, a bit set over
// channel ids used by the locations' synchronisation sets.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

/// One declared channel.
struct ChannelInfo {
    int32_t id;
    bool urgent;
    bool broadcast;
    std::string name;

    /// Appends a channel and answers its id (previous count + 1); counts it
    /// when urgent.
    static int32_t add(bool urgent, bool broadcast, std::string name);
    /// Empties the table and zeroes the urgent count.
    static void clearAll();
    /// "Number of channels: n" and one line per channel (name, urgency, position).
    static void printAll(std::ostream& out);
    /// Number of channels (K; ids run from 1 to K).
    static uint32_t count();
    /// Number of urgent channels.
    static uint32_t urgentCount();
    /// The record of channel id (1 <= id <= count()).
    static const ChannelInfo& get(int32_t id);
    /// The whole table, entry id - 1 for channel id.
    static const std::vector<ChannelInfo>& table();
};

/// A bit set over channel ids 1..K (bit id - 1).
class ChannelSet {
public:
    /// Empties the set and sizes it for channelCount channels.
    void reset(uint32_t channelCount) { words.assign((channelCount + 31) / 32, 0u); }
    /// Adds channel id (>= 1); grows the set when id lies beyond its size.
    void add(int32_t id);
    bool contains(int32_t id) const
    {
        uint32_t k = static_cast<uint32_t>(id - 1);
        return (k >> 5) < words.size() && ((words[k >> 5] >> (k & 31)) & 1u) != 0;
    }
    /// True when both sets hold a common channel.
    bool intersects(const ChannelSet& other) const;
    bool empty() const;

private:
    std::vector<uint32_t> words;
};

/// The channels a location's edges may receive and send on.
struct ChannelSets {
    ChannelSet receive;
    ChannelSet send;

    void reset(uint32_t channelCount)
    {
        receive.reset(channelCount);
        send.reset(channelCount);
    }
    bool empty() const { return receive.empty() && send.empty(); }
};
