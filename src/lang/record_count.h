// Reference counting shared by the model library's handles: each handle holds
// one pointer to a record with an int32 `count`; the last handle deletes it.
#pragma once

namespace ORVA::records {

/// Counts one more handle on the record (null: nothing).
template <typename Record>
inline void retain(Record* record)
{
    if (record) ++record->count;
}

/// Drops one handle; deletes the record when it was the last.
template <typename Record>
inline void release(Record* record)
{
    if (record && --record->count == 0) delete record;
}

/// Points slot at value, taking the new reference before releasing the old.
template <typename Record>
inline void assign(Record*& slot, Record* value)
{
    retain(value);
    Record* old = slot;
    slot = value;
    release(old);
}

/// Moves the reference of from into slot.
template <typename Record>
inline void move(Record*& slot, Record*& from)
{
    if (&slot == &from) return;
    Record* old = slot;
    slot = from;
    from = nullptr;
    release(old);
}

} // namespace ORVA::records
