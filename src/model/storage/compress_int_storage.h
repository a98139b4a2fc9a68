// CompressIntStorage: the compact discrete storage. Short vectors of small
// values live inside the handle itself (constant and inline forms); longer
// ones are bit-packed into interned blocks whose element width follows the
// values. Every operation works on the packed form, equality included.
#pragma once

#include "model/storage/discrete_storage.h"

namespace storage {

/// Handle forms by the low two bits: 0 empty (h = 0) or block address, 1
/// constant (length in bits 2-30, all -1 when bit 31 is set, else all 0), 2
/// inline plain values or absolute indices, 3 inline index deltas. Inline:
/// width 2^w bits with w = bits 2-3, count in the next 5 - w bits, elements
/// from bit 9 - w; count 0 holds one element in bits 6-31. A block item is the
/// chain link, a header word (bits 0-2 width code, 3 long length, 4 delta,
/// 5-15 length below 2048, 16-31 hash tag), the length word when long, and
/// the packed elements.
class CompressIntStorage : public CopyIntStorage {
public:
    CompressIntStorage(const base::Pointer<base::DataAllocator>& allocator, uint32_t growthShift)
        : CopyIntStorage(allocator, growthShift) {}

    void expandLinked(const link_t** output, const link_t* records, stored_t stored) override;
    int32_t loadLocations(int32_t* output, stored_t stored) override;
    stored_t storeLocations(const int32_t* ids, int32_t length, uint32_t hash) override;
    bool equalsLocations(const int32_t* ids, int32_t length, stored_t stored) override;
    int32_t load(int32_t* output, stored_t stored) override;
    stored_t store(const int32_t* values, int32_t length, uint32_t hash) override;
    bool equals(const int32_t* values, int32_t length, stored_t stored) override;
    int32_t loadMasked(int32_t* output, int32_t length, stored_t stored, const uint32_t* mask) override;
    stored_t storeMasked(const int32_t* values, const uint32_t* mask, int32_t maskWords, uint32_t hash) override;
    bool equalsMasked(const int32_t* values, stored_t stored, const uint32_t* mask, int32_t maskWords) override;
    int32_t length(stored_t stored) override;

private:
    template <typename Get>
    stored_t storePlain(int32_t n, uint32_t hash, Get get);
    template <typename Get>
    bool equalsPlain(int32_t n, stored_t stored, Get get) const;
    template <typename Put>
    int32_t loadPlain(stored_t stored, Put put) const;
    template <typename Get>
    stored_t storeBlock(int32_t n, uint32_t hash, uint32_t code, bool delta, Get get);
};

} // namespace storage
