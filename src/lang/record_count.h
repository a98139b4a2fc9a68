// Reference counting shared by the model library's handles: each handle holds
// one pointer to a record with an int32 `count`; the last handle deletes it.
// Records of trees (expressions, types) carry a `nextDead` link and are
// deleted through a graveyard, so that freeing a tree takes a loop instead of
// one nested destructor per level.
#pragma once

namespace ORVA::records {

/// Deletes tree records one after another: a record whose last handle goes
/// while another record of its kind is being deleted waits in the list, so
/// destructors never nest more than one level per kind of record.
template <typename Record>
class Graveyard {
public:
    static void bury(Record* record)
    {
        record->nextDead = head;
        head = record;
        if (draining) return;
        draining = true;
        while (head) {
            Record* dead = head;
            head = dead->nextDead;
            delete dead;
        }
        draining = false;
    }

private:
    static inline Record* head = nullptr;
    static inline bool draining = false;
};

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
    if (record && --record->count == 0) {
        if constexpr (requires { record->nextDead; })
            Graveyard<Record>::bury(record);
        else
            delete record;
    }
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
