/*
 * Keeps the declared channels in one process-wide table and does the word-wise work of the channel
 * bit sets. Both number channels from 1: id 1 is entry 0 of the table and bit 0 of the first word.
 * Clearing restarts the numbering, so ids and references taken before it must not be used
 * afterwards.
 */
#include "model/channel.h"

#include <ostream>

namespace {

struct ChannelTable {
    std::vector<ChannelInfo> records;
    uint32_t urgent = 0;
};

ChannelTable& channels()
{
    // Built on the first call, so a channel can be added even while other static objects are being
    // initialised.
    static ChannelTable table;
    return table;
}

} // namespace

int32_t ChannelInfo::add(bool urgent, bool broadcast, std::string name)
{
    ChannelTable& t = channels();
    int32_t id = static_cast<int32_t>(t.records.size()) + 1;
    t.records.push_back(ChannelInfo{id, urgent, broadcast, std::move(name)});
    t.urgent += urgent ? 1 : 0;
    return id;
}

void ChannelInfo::clearAll()
{
    channels().records.clear();
    channels().urgent = 0;
}

void ChannelInfo::printAll(std::ostream& out)
{
    const ChannelTable& t = channels();
    out << "Number of channels: " << t.records.size() << "\n";
    for (size_t k = 0; k < t.records.size(); ++k) {
        const ChannelInfo& c = t.records[k];
        out << "  " << c.name << " (" << (c.urgent ? "true" : "false") << ", " << k << ")\n";
    }
}

uint32_t ChannelInfo::count() { return static_cast<uint32_t>(channels().records.size()); }

uint32_t ChannelInfo::urgentCount() { return channels().urgent; }

// Id 0 turns into a huge index, which at() rejects with std::out_of_range.
const ChannelInfo& ChannelInfo::get(int32_t id) { return channels().records.at(static_cast<size_t>(id - 1)); }

const std::vector<ChannelInfo>& ChannelInfo::table() { return channels().records; }

void ChannelSet::add(int32_t id)
{
    // Id 33 gives k = 32, which is bit 0 of word 1.
    uint32_t k = static_cast<uint32_t>(id - 1);
    if ((k >> 5) >= words.size()) words.resize((k >> 5) + 1, 0u);
    words[k >> 5] |= 1u << (k & 31);
}

bool ChannelSet::intersects(const ChannelSet& other) const
{
    // Words past the shorter set count as empty, so sets of different sizes can be compared.
    size_t n = words.size() < other.words.size() ? words.size() : other.words.size();
    for (size_t k = 0; k < n; ++k)
        if (words[k] & other.words[k]) return true;
    return false;
}

bool ChannelSet::empty() const
{
    for (uint32_t w : words)
        if (w) return false;
    return true;
}
